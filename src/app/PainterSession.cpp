/*
 * Keeps the painter's two pictures and its waiting mask: begin opens an entry, and receiveRender
 * or abandonEntry closes it.
 */
#include "app/PainterSession.h"

namespace app {

void PainterSession::begin(ImagePtr back) {
  entering_ = true;
  back_ = std::move(back);
  front_ = nullptr;
}

bool PainterSession::receiveRender(ImagePtr result, ImagePtr beforeFrame) {
  entering_ = false;
  // The unframed picture wins over the framed result when both arrive.
  front_ = beforeFrame ? std::move(beforeFrame) : std::move(result);
  // An image object without a bitmap counts as missing.
  if (front_ && front_->CGImage() && back_ && back_->CGImage()) return true;
  dropPictures();
  return false;
}

bool PainterSession::abandonEntry() {
  if (!entering_) return false;
  entering_ = false;
  dropPictures();
  return true;
}

void PainterSession::dropPictures() {
  back_ = nullptr;
  front_ = nullptr;
}

coreimage::CIImageRef PainterSession::takeLaterMask() {
  coreimage::CIImageRef mask = std::move(laterMask_);
  laterMask_ = nullptr;
  return mask;
}

} // namespace app
