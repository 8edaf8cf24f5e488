#pragma once

#include "effects/caches/PrecomputedLook.h"

#include <atomic>
#include <string>

// Non-local-means noise reduction of the whole picture, at the preview size in preview
// runs. The denoiser reports its progress through the run's progress notification and
// stops when the run's thread is cancelled.
class PP_Denoise : public PrecomputedLook {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Amount", 0 .. 10, default 1: the noise level to remove.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;

  // One progress report (0..1) from the denoiser: posts the percent when it differs from
  // the last one this run reported. False asks the denoiser to stop (the run's thread was
  // cancelled).
  bool progress_callback(float progress);
  // The last percent this look's run reported; -1 before the first.
  int lastReportedPercent() const;

private:
  std::atomic<int> m_lastReportedPercent{-1};
};
