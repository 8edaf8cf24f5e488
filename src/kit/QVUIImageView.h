#pragma once

#include "platform/appkit/ImageView.h"

#include <optional>

namespace kit {

// An image view that lets a drag on it move a window that moves by its background, unless
// told otherwise, and that can size itself to its image.
class QVUIImageView : public appkit::ImageView {
public:
  explicit QVUIImageView(const appkit::Rect& frame = {});

  bool imageResizesView() const { return imageResizesView_; }
  void setImageResizesView(bool value);
  const std::optional<bool>& isMouseDownCanMoveWindow() const { return canMoveWindow_; }
  void setIsMouseDownCanMoveWindow(std::optional<bool> value) { canMoveWindow_ = value; }
  // Yes unless set to no.
  bool mouseDownCanMoveWindow() const { return canMoveWindow_.value_or(true); }
  // The image's size when the view follows its image; otherwise nothing.
  std::optional<appkit::Size> intrinsicContentSize() const;

  void setImage(std::shared_ptr<graphics::NSImage> image);
  void mouseDown(const appkit::Event& event) override;
  void mouseDragged(const appkit::Event& event) override;
  void mouseUp(const appkit::Event& event) override;

private:
  bool imageResizesView_ = false;
  std::optional<bool> canMoveWindow_;
};

} // namespace kit
