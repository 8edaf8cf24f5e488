#pragma once

#include "platform/appkit/AppKitTypes.h"

namespace appkit {
class TextField;
class View;
} // namespace appkit

namespace kit {
class LXView;
class QVButton;
} // namespace kit

// The rotate tool's panel as its builder lays it out: quarter turns and flips.
struct RotationViewOutlets {
  static constexpr appkit::Size kSize{220, 124};

  kit::LXView* view = nullptr;
  appkit::TextField* title = nullptr;
  kit::QVButton* rotateLeftButton = nullptr;
  kit::QVButton* rotateRightButton = nullptr;
  kit::QVButton* flipHorizontalButton = nullptr;
  kit::QVButton* flipVerticalButton = nullptr;
};

// Builds the panel (skin type 1), not yet in any window and with no actions set.
RotationViewOutlets buildRotationView();
