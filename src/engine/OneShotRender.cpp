#include "engine/OneShotRender.h"

#include "engine/PostProcess.h"
#include "platform/graphics/NSImage.h"

graphics::ImageRef OneShotRender::render(PostProcess& look, graphics::ImageRef source, bool preview,
                                         std::string* reason) {
  std::string why = "no image came out";
  auto failed = [&]() -> graphics::ImageRef {
    if (reason) *reason = why;
    return nullptr;
  };
  // The pixel path reads only the working image: it is made from the source, taking its
  // pixels where nothing else holds them, and the run may render over it since nothing
  // reads it afterwards. Whole-image looks read the source itself.
  std::shared_ptr<graphics::NSImage> picture;
  const bool pixelPath = !look.has_custom_process_function() && !look.has_ci_process_function();
  if (!pixelPath || !look.global_pre_init_adopting(std::move(source))) {
    if (!source) return failed();
    picture = graphics::NSImage::imageWithCGImage(source);
    if (!picture) return failed();
  }
  look.setWorkingImageReadOnce(pixelPath);

  look.prepare(picture);
  look.set_preview_mode(preview);
  look.set_silent_mode(true);
  look.setIsSmallPreview(false);
  RunResult run = look.run();
  if (run.failed) {
    look.global_clean();
    if (!run.reason.empty()) why = std::move(run.reason);
    return failed();
  }
  PostProcess::ImagePtr result = std::move(run.image);
  graphics::ImageRef bitmap;
  if (result) {
    bitmap = result->CGImage();
    result.reset();
  } else if (!preview) {
    // The pixel path leaves its full-size result in the working image.
    bitmap = look.takeWorkingImage();
  } else {
    result = look.resultImageFromCurrentDataType(1);
    bitmap = result ? result->CGImage() : nullptr;
  }
  // The next render (if any) starts from its own source.
  look.global_clean();
  if (!bitmap) return failed();
  return bitmap;
}
