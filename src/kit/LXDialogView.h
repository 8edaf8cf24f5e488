#pragma once

#include "kit/LXView.h"

#include <memory>

namespace kit {

// The layout of the in-window dialog: a root panel that fills its host and a centred
// skinned panel that holds the message, the buttons and the caller's content.
struct LXDialogViewOutlets {
  std::unique_ptr<LXView> root;
  LXView* dialogCenterView = nullptr;
};

// The centre panel's size as laid out; styles without a size of their own keep it.
inline constexpr appkit::Size kLXDialogCenterViewSize{400, 245};

LXDialogViewOutlets makeLXDialogView();

} // namespace kit
