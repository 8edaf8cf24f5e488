/*
 * Denoises the whole picture in a single call from prepare_for_process, writing into the look's
 * own texture at preview or full size. The denoiser reports through a free function that receives
 * the object as its context and forwards to the member of the same name, whose answer becomes 1 to
 * continue or 0 to stop.
 */
#include "effects/PP_Denoise.h"

#include "kernels/NlmdDenoise.h"
#include "kernels/WorkingImage.h"
#include "platform/foundation/Thread.h"

#include <cmath>

namespace {

int progress_callback(float progress, void* context) {
  return static_cast<PP_Denoise*>(context)->progress_callback(progress) ? 1 : 0;
}

} // namespace

std::string PP_Denoise::get_name() const {
  return localized("Denoise");
}

std::string PP_Denoise::get_categorie() const {
  return localized("Denoise");
}

PostProcessParameter* PP_Denoise::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Amount"), 0.0, 10.0, 1.0);
  return m_param_1.get();
}

int PP_Denoise::lastReportedPercent() const {
  return m_lastReportedPercent.load();
}

bool PP_Denoise::progress_callback(float progress) {
  const int percent = int(std::trunc(progress * 100.0f));
  // The atomic exchange stores and compares in one step, so threads reporting the same percent
  // together post it once.
  if (m_lastReportedPercent.exchange(percent) != percent) {
    m_precent = percent;
    call_progress_callback();
  }
  return !foundation::Thread::isCurrentCancelled();
}

void PP_Denoise::prepare_for_process() {
  const int32_t w = m_preview_mode ? preview_w : m_width;
  const int32_t h = m_preview_mode ? preview_h : m_height;
  replaceTexture(w, h);
  // Starting from -1 makes a first report of 0 percent count as a change.
  m_lastReportedPercent = -1;
  if (w <= 0 || h <= 0 || workingImage().data == nullptr) return;
  denoise(workingImage().data, m_width, m_height, m_width * 4, mp_tex->data, w, h, w * 4,
          ::progress_callback, this, 1.5f, float(param_1()->value()));
}
