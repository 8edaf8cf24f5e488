#pragma once

#include <cstdint>

namespace app {

class DSSUISlider;

// What a multi-thumb slider reports; every call is optional (empty by default).
class DSSUISliderDelegate {
public:
  virtual ~DSSUISliderDelegate() = default;

  // A thumb's value changed after a mouse-up.
  virtual void dssuisliderValueDidChangedForButtonWithIndex(DSSUISlider& slider,
                                                            std::uint64_t index) {
    (void)slider;
    (void)index;
  }
  // A drag was ended from outside the mouse handling.
  virtual void dssuisliderDragDidEndForButtonWithIndex(DSSUISlider& slider, std::uint64_t index) {
    (void)slider;
    (void)index;
  }
  // Thumb 0, thumb 1 or a thumb beyond 2 moved.
  virtual void dssUISlider(DSSUISlider& slider, std::uint64_t index) {
    (void)slider;
    (void)index;
  }
};

} // namespace app
