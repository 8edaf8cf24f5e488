#pragma once

#include <cstdint>

namespace kit {

// What the value field asks of its slider: the model's range and value, the display
// mode, and where typed values go.
class QVSliderValueFieldDelegate {
public:
  virtual ~QVSliderValueFieldDelegate() = default;
  virtual double maxValue() const = 0;
  virtual double minValue() const = 0;
  virtual double curentValue() const = 0;
  // On every edit, with the typed integer.
  virtual void textFieldValueWasChangedTo(long long value) = 0;
  // When editing ends with a value.
  virtual void textFieldValueChangingWasFinished(long long value) = 0;
  virtual std::uint64_t maxValueRange() const = 0;
  virtual bool isShowRealValue() const = 0;
  virtual bool isShowNegativeValue() const = 0;
};

} // namespace kit
