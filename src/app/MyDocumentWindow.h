#pragma once

#include "platform/appkit/Window.h"

#include <QSize>

#include <memory>

class QVImageView;

namespace appkit {
class ImageView;
class TextField;
class View;
} // namespace appkit

namespace kit {
class LXDropView;
class LXView;
class QVButton;
class QVTopBarView;
} // namespace kit

// The main window as its builder lays it out: the top bar with the tool tabs and commands,
// the canvas filling the rest, the area the effect browser takes along the bottom, and
// the start view's parts (placed over the content when shown).
struct MyDocumentWindowOutlets {
  static constexpr double kTopBarHeight = 50;
  static constexpr appkit::Size kDefaultContentSize{1200, 800};
  // The top bar's buttons fit this width, tightened.
  static constexpr double kMinimumTopBarWidth = 900;
  // The window may not shrink below this: every tool's panel keeps its controls in reach.
  static QSize minimumContentSize();

  std::unique_ptr<appkit::Window> window;
  appkit::View* contentView = nullptr;
  QVImageView* imageView = nullptr;
  appkit::View* topBarView = nullptr;
  kit::QVTopBarView* topBar = nullptr;
  appkit::View* bottomScrollView = nullptr;
  // top bar
  kit::QVButton* menuButton = nullptr;
  appkit::View* openView = nullptr;
  kit::QVButton* openButton = nullptr;
  kit::QVButton* saveButton = nullptr;
  kit::QVButton* shareButton = nullptr;
  kit::QVButton* quorvelAppCenterButton = nullptr;
  kit::QVButton* fxToolButton = nullptr;
  kit::QVButton* cropToolButton = nullptr;
  kit::QVButton* rotateToolButton = nullptr;
  kit::QVButton* adjustButton = nullptr;
  kit::QVButton* undoButton = nullptr;
  kit::QVButton* redoButton = nullptr;
  kit::QVButton* compareButton = nullptr;
  kit::QVButton* quickCompareButton = nullptr;
  kit::QVButton* fullScreenButton = nullptr;
  kit::QVButton* fitToScreenButton = nullptr;
  kit::QVButton* actualSizeButton = nullptr;
  kit::QVButton* zoomInButton = nullptr;
  kit::QVButton* zoomOutButton = nullptr;
  kit::QVButton* applyPluginButton = nullptr;
  kit::QVButton* cancelPluginButton = nullptr;
  appkit::View* effectCenterProgress = nullptr;
  appkit::View* spinnerBackground = nullptr;
  // start view (not in the window until shown)
  std::unique_ptr<appkit::View> splashView;
  kit::LXView* splashViewBackground = nullptr;
  kit::LXDropView* splashViewContent = nullptr;
  appkit::TextField* appName = nullptr;
  appkit::TextField* splashMessageTextField = nullptr;
  kit::QVButton* splashOpenImageButton = nullptr;
  kit::QVButton* splashOpenRecentButton = nullptr;
  kit::QVButton* splashImportPhotoButton = nullptr;
  kit::QVButton* splashMenuButton = nullptr;
  appkit::ImageView* recentsButtonImageView = nullptr;
  appkit::TextField* versionLabel = nullptr;
};

// Builds the window ("MyDocument") with its views; nothing is connected to an owner yet.
MyDocumentWindowOutlets buildMyDocumentWindow();

// Places the top bar's buttons for a bar `width` points wide: the commands at the left, the
// view buttons at the right, the tool tabs centred between them. When the window is too
// narrow for the usual spacing the buttons tighten, so that none ever covers another.
void layoutTopBar(MyDocumentWindowOutlets& outlets, double width);
