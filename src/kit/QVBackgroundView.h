#pragma once

#include "platform/appkit/View.h"
#include "platform/graphics/NSImage.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kit {

// A window background: a colour or a tiled pattern picture, an optional thin selection
// frame, and a background picture fitted by a content mode. It can act as a handle that
// drags the window.
class QVBackgroundView : public appkit::View {
public:
  enum ContentMode : int { Stretch = 0, AspectFit = 1, AspectFill = 2 };
  static constexpr appkit::Color kSelectionFrameColor{201 / 255.0, 174 / 255.0, 110 / 255.0, 1.0};

  explicit QVBackgroundView(const appkit::Rect& frame = {});

  const std::optional<appkit::Color>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<appkit::Color> color);
  const std::shared_ptr<graphics::NSImage>& backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(std::shared_ptr<graphics::NSImage> image);
  const std::string& patternImageName() const { return patternImageName_; }
  void setPatternImageName(const std::string& name);
  const std::string& backgroundImageName() const { return backgroundImageName_; }
  void setBackgroundImageName(std::string name) { backgroundImageName_ = std::move(name); }
  bool canMoveWindow() const { return canMoveWindow_; }
  void setCanMoveWindow(bool value) { canMoveWindow_ = value; }
  bool mouseDownCanMoveWindow() const { return canMoveWindow_; }
  bool drawsSelectionFrame() const { return drawsSelectionFrame_; }
  void setDrawsSelectionFrame(bool value) { drawsSelectionFrame_ = value; }
  int contentMode() const { return contentMode_; }
  // A change is announced to the content-mode observer and redraws a shown picture.
  void setContentMode(int mode);
  void setContentModeObserver(std::function<void(QVBackgroundView&)> observer) {
    contentModeObserver_ = std::move(observer);
  }
  bool drawPatternToImage() const { return drawPatternToImage_; }
  void setDrawPatternToImage(bool value) { drawPatternToImage_ = value; }

  // Where a picture of `imageSize` goes in `bounds` for a content mode.
  static appkit::Rect backgroundImageRect(appkit::Size imageSize, const appkit::Rect& bounds,
                                          int contentMode);

  void drawRect(const appkit::Rect& dirtyRect, appkit::GraphicsContext& context) override;
  void viewDidEndLiveResize() { setNeedsDisplay(); }
  void mouseDown(const appkit::Event& event) override;

private:
  void drawPattern(const appkit::Rect& dirtyRect, appkit::GraphicsContext& context) const;

  std::optional<appkit::Color> backgroundColor_;
  std::shared_ptr<graphics::NSImage> backgroundImage_;
  std::string patternImageName_;
  std::string backgroundImageName_;
  bool canMoveWindow_ = false;
  bool drawsSelectionFrame_ = false;
  int contentMode_ = Stretch;
  bool drawPatternToImage_ = false;
  std::function<void(QVBackgroundView&)> contentModeObserver_;
};

} // namespace kit
