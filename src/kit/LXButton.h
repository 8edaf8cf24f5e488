#pragma once

#include "platform/appkit/Control.h"
#include "platform/graphics/NSImage.h"

#include <memory>

namespace kit {

// A plain picture button: it shows its pressed picture while the mouse is held on it and
// lets go when the mouse leaves it. Releasing on it sends the action.
class LXButton : public appkit::Control {
public:
  explicit LXButton(const appkit::Rect& frame = {});

  // Adds the tracking rectangle that lets a drag out of the button release it.
  void awakeFromNib();

  const std::shared_ptr<graphics::NSImage>& image() const { return image_; }
  void setImage(std::shared_ptr<graphics::NSImage> image);
  // Shown while pressed; without one the picture is drawn darker.
  const std::shared_ptr<graphics::NSImage>& alternateImage() const { return alternateImage_; }
  void setAlternateImage(std::shared_ptr<graphics::NSImage> image);
  int state() const { return state_; }
  void setState(int state);

  void drawRect(const appkit::Rect& dirtyRect, appkit::GraphicsContext& context) override;
  void mouseDown(const appkit::Event& event) override;
  void mouseUp(const appkit::Event& event) override;
  void mouseExited(const appkit::Event& event) override;

private:
  void release(const appkit::Event& event, bool mayClick);

  std::shared_ptr<graphics::NSImage> image_;
  std::shared_ptr<graphics::NSImage> alternateImage_;
  int state_ = 0;
  int trackingTag_ = -1;
};

} // namespace kit
