#pragma once

#include "platform/appkit/AppKitTypes.h"

namespace appkit {
class TextField;
class View;
} // namespace appkit

namespace kit {
class LXTextView;
class LXView;
class QVButton;
} // namespace kit

// The crop tool's panel as its builder lays it out: the proportion button with its lock,
// the two pixel-size fields, straightening with the angle field, and Apply.
struct CropToolbarViewOutlets {
  static constexpr appkit::Size kSize{240, 212};

  kit::LXView* view = nullptr;
  appkit::TextField* title = nullptr;
  kit::QVButton* proportionsComboBox = nullptr;
  kit::QVButton* lockButton = nullptr;
  kit::LXView* lockOnStripes = nullptr;
  kit::LXTextView* cropResolutionX = nullptr;
  kit::LXTextView* cropResolutionY = nullptr;
  kit::QVButton* cropRotateLeftButton = nullptr;
  kit::QVButton* cropRotateRightButton = nullptr;
  appkit::TextField* rotationDegrees = nullptr;
  kit::QVButton* applyCropButton = nullptr;
};

// Builds the panel (skin type 4), not yet in any window and with no actions set.
CropToolbarViewOutlets buildCropToolbarView();
