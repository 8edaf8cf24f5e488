#pragma once

#include "platform/appkit/Control.h"
#include "platform/appkit/ImageView.h"

#include <memory>

namespace kit {

// A borderless picture button of a strip cell: it shows its image, the alternate image
// while the mouse is held down inside it, and sends its action on a release inside.
class QVTableViewCellButton : public appkit::Control {
public:
  using ImagePtr = std::shared_ptr<graphics::NSImage>;

  explicit QVTableViewCellButton(const appkit::Rect& frame = {});

  const ImagePtr& image() const { return image_; }
  void setImage(ImagePtr image);
  const ImagePtr& alternateImage() const { return alternateImage_; }
  void setAlternateImage(ImagePtr image);
  void setImageScaling(appkit::ImageScaling scaling);
  // The picture drawn now.
  const ImagePtr& shownImage() const;

  void performClick() override;
  void drawRect(const appkit::Rect& dirtyRect, appkit::GraphicsContext& context) override;
  void mouseDown(const appkit::Event& event) override;
  void mouseDragged(const appkit::Event& event) override;
  void mouseUp(const appkit::Event& event) override;

private:
  bool isInside(const appkit::Event& event) const;

  ImagePtr image_;
  ImagePtr alternateImage_;
  appkit::ImageScaling scaling_ = appkit::ImageScaling::ProportionallyDown;
};

} // namespace kit
