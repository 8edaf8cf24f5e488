#pragma once

#include "platform/coreimage/CIImage.h"
#include "platform/graphics/NSImage.h"

#include <memory>

namespace app {

// The mask painter's way in: the photo under the look (back) and the look rendered at full
// size without the mask (front), gathered while the entry render runs, and a mask handed in
// before the painter exists. Main thread.
class PainterSession {
public:
  using ImagePtr = std::shared_ptr<const graphics::NSImage>;

  // The entry render starts over `back`.
  void begin(ImagePtr back);
  bool isEntering() const { return entering_; }
  void stopEntering() { entering_ = false; }
  // The entry render ended with `result` (its unframed form when it has a frame); false,
  // with both pictures dropped, when there is nothing to paint with.
  bool receiveRender(ImagePtr result, ImagePtr beforeFrame);
  // A cancelled or failed entry: false when no entry was running.
  bool abandonEntry();
  bool hasPictures() const { return front_ && back_; }
  const ImagePtr& front() const { return front_; }
  const ImagePtr& back() const { return back_; }
  void dropPictures();

  // Without a painter the mask waits until one is built.
  const coreimage::CIImageRef& laterMask() const { return laterMask_; }
  void setLaterMask(coreimage::CIImageRef mask) { laterMask_ = std::move(mask); }
  coreimage::CIImageRef takeLaterMask();

private:
  bool entering_ = false;
  ImagePtr back_;
  ImagePtr front_;
  coreimage::CIImageRef laterMask_;
};

} // namespace app
