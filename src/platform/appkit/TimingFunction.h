#pragma once

namespace appkit {

// Pacing of an animation: a cubic Bézier from (0, 0) to (1, 1) through two control points,
// mapping elapsed fraction to progress.
class TimingFunction {
public:
  enum class Name { Linear, EaseIn, EaseOut, EaseInEaseOut, Default };

  TimingFunction() : TimingFunction(Name::Default) {}
  explicit TimingFunction(Name name);
  TimingFunction(double c1x, double c1y, double c2x, double c2y);

  // Progress for the elapsed fraction `t`, clamped to 0..1.
  double apply(double t) const;

  bool operator==(const TimingFunction&) const = default;

private:
  double c1x_, c1y_, c2x_, c2y_;
};

} // namespace appkit
