#include "engine/TopDownRowRender.h"

#include "engine/PostProcess.h"

std::unique_ptr<TopDownRowRender> TopDownRowRender::begin(PostProcess& look, uint8_t* pixels,
                                                          int width, int height) {
  if (look.has_custom_process_function() || look.has_ci_process_function()) return nullptr;
  look.global_clean();
  if (!look.workingImage().lend(pixels, width, height)) return nullptr;
  look.setWorkingImageReadOnce(true);
  look.set_preview_mode(false);
  look.setIsSmallPreview(false);
  // The hooks a full-size run sends before its first pass, in the same order.
  look.pre_init();
  look.prepare_for_process();
  std::unique_ptr<TopDownRowRender> render(new TopDownRowRender(look));
  if (look.beginReadOnceImageFromTop()) return render;
  // Ended as a run is: the look lets go of what it prepared, and of the picture.
  return nullptr;
}

TopDownRowRender::~TopDownRowRender() {
  look_.process_ended();
  look_.post_clean();
  look_.global_clean();
}

bool TopDownRowRender::renderRow(int y, const SourceRows& sourceRows) {
  std::lock_guard lock(rendering_);
  return look_.renderReadOnceImageThrough(y + 1, sourceRows);
}
