/*
 * Turns elapsed seconds into an eased 0-to-1 fraction, treating a duration of zero as already
 * finished.
 */
#include "platform/appkit/Animation.h"

#include <algorithm>

namespace appkit {

double Animation::progress(double elapsed, double duration) const {
  const double t = duration > 0 ? std::clamp(elapsed / duration, 0.0, 1.0) : 1.0;
  return timing_ ? timing_->apply(t) : t;
}

} // namespace appkit
