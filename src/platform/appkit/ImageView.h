#pragma once

#include "platform/appkit/Control.h"
#include "platform/graphics/NSImage.h"

#include <memory>

namespace appkit {

enum class ImageScaling {
  ProportionallyDown = 0, // shrink to fit keeping the aspect, never enlarge
  AxesIndependently = 1,  // fill the bounds
  None = 2,               // natural size
  ProportionallyUpOrDown = 3
};

// Shows a picture centred in its bounds, scaled by its scaling mode, upright whether or
// not the view is flipped, at the view's alpha.
class ImageView : public Control {
public:
  explicit ImageView(const Rect& frame = {});

  const std::shared_ptr<graphics::NSImage>& image() const { return image_; }
  void setImage(std::shared_ptr<graphics::NSImage> image);
  void setImageScaling(ImageScaling scaling);
  // Where the picture is drawn in the bounds (empty without a picture).
  Rect imageRect() const;

  void drawRect(const Rect& dirtyRect, GraphicsContext& context) override;

private:
  std::shared_ptr<graphics::NSImage> image_;
  ImageScaling scaling_ = ImageScaling::ProportionallyDown;
};

} // namespace appkit
