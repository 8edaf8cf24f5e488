/*
 * Turns the effect manager's asynchronous render into a plain blocking call. The source, the mask
 * and a delegate made for the call go to the manager; the caller then waits until a delivery or a
 * failure sets the delegate's flag, and the bitmap is taken from what was delivered.
 */
#include "ManagerRender.h"

#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "platform/coreimage/CIImage.h"
#include "platform/foundation/MainThread.h"
#include "platform/graphics/NSImage.h"

std::variant<graphics::ImageRef, Failure> ManagerRender::render(PostProcessesManager& manager,
                                                                PostProcess& effect,
                                                                const graphics::ImageRef& source,
                                                                const graphics::ImageRef& mask,
                                                                bool preview) {
  const std::string failed = "rendering \"" + effect.get_name() + "\" through the mask failed";
  coreimage::CIImageRef maskImage = coreimage::CIImage::imageWithCGImage(mask);
  if (!maskImage) return Failure{kExitUnreadableInput, "the mask holds no picture"};

  ManagerRender delegate;
  manager.setOriginalImage(graphics::NSImage::imageWithCGImage(source));
  manager.setMask(maskImage);
  manager.generateImageForPostProcess(&effect, preview, &delegate);
  // A render has no time limit; it always ends with a delivery or a failure.
  foundation::MainThread::runUntil([&] { return delegate.ended_; }, 1e9);
  // The delegate is a local of this call, so the manager's pointer is cleared before the frame
  // goes away.
  manager.setDelegate(nullptr);

  // A reported failure leaves result_ null, so it ends in the same status as a delivery without a
  // bitmap.
  graphics::ImageRef bitmap = delegate.result_ ? delegate.result_->CGImage() : nullptr;
  if (!bitmap) return Failure{kExitRenderFailed, failed};
  return bitmap;
}

void ManagerRender::postProcessesManagerFinishPostProcess(PostProcessesManager&, PostProcess*,
                                                          ImagePtr result, ImagePtr, bool) {
  // Filled before the flag that ends the wait in render.
  result_ = std::move(result);
  ended_ = true;
}

void ManagerRender::postProcessesManagerDidFailRender(PostProcessesManager&, bool) {
  ended_ = true;
}
