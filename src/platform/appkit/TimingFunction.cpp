/*
 * Turns an elapsed fraction into progress by solving the curve's x for its parameter and
 * evaluating y there. Named curves are pairs of control points handed to the four-number
 * constructor, and apply does the solving.
 */
#include "platform/appkit/TimingFunction.h"

#include <algorithm>
#include <cmath>

namespace appkit {
namespace {

double bezier(double t, double p1, double p2) {
  const double u = 1 - t;
  return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

double bezierSlope(double t, double p1, double p2) {
  const double u = 1 - t;
  return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
}

} // namespace

TimingFunction::TimingFunction(Name name) {
  switch (name) {
  case Name::Linear:
    *this = TimingFunction(0, 0, 1, 1);
    break;
  case Name::EaseIn:
    *this = TimingFunction(0.42, 0, 1, 1);
    break;
  case Name::EaseOut:
    *this = TimingFunction(0, 0, 0.58, 1);
    break;
  case Name::EaseInEaseOut:
    *this = TimingFunction(0.42, 0, 0.58, 1);
    break;
  case Name::Default:
    *this = TimingFunction(0.25, 0.1, 0.25, 1);
    break;
  }
}

// With both x values in 0..1, x never turns back as the parameter grows, so bisection can rely on
// its order. The y values are free, so progress may overshoot 0..1.
TimingFunction::TimingFunction(double c1x, double c1y, double c2x, double c2y)
    : c1x_(std::clamp(c1x, 0.0, 1.0)), c1y_(c1y), c2x_(std::clamp(c2x, 0.0, 1.0)), c2y_(c2y) {}

double TimingFunction::apply(double t) const {
  t = std::clamp(t, 0.0, 1.0);
  if (t == 0 || t == 1) return t;
  if (c1x_ == c1y_ && c2x_ == c2y_) return t;
  // Find the curve parameter whose x is t (Newton, then bisection as a safety net).
  double s = t;
  for (int i = 0; i < 8; ++i) {
    const double error = bezier(s, c1x_, c2x_) - t;
    const double slope = bezierSlope(s, c1x_, c2x_);
    if (std::abs(error) < 1e-9) return bezier(s, c1y_, c2y_);
    // Dividing by a nearly flat slope would throw the step far off, so bisection takes over.
    if (std::abs(slope) < 1e-9) break;
    s = std::clamp(s - error / slope, 0.0, 1.0);
  }
  double lo = 0, hi = 1;
  s = t;
  for (int i = 0; i < 60; ++i) {
    const double x = bezier(s, c1x_, c2x_);
    if (std::abs(x - t) < 1e-10) break;
    (x < t ? lo : hi) = s;
    s = (lo + hi) / 2;
  }
  return bezier(s, c1y_, c2y_);
}

} // namespace appkit
