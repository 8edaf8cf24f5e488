/*
 * Holds an effect's adjustable number as a value plus a changed flag: setValue writes both, and
 * value() lets the flag choose between the stored number and the default.
 */
#include "engine/PostProcessParameter.h"

#include <cstdio>

PostProcessParameter::PostProcessParameter(std::string name, double minValue, double maxValue,
                                           double defaultValue)
    : m_min_value(minValue), m_max_value(maxValue), m_default_value(defaultValue),
      m_value(defaultValue), m_name(std::move(name)) {}

std::string PostProcessParameter::description() const {
  char numbers[256];
  std::snprintf(numbers, sizeof numbers, "\nmin - %f\nmax - %f\ndefault - %f\nvalue -%f\n",
                m_min_value, m_max_value, m_default_value, m_value.load(std::memory_order_relaxed));
  return "\nname - " + m_name + numbers;
}

void PostProcessParameter::setValue(double value) {
  m_value.store(value, std::memory_order_relaxed);
  // m_value starts as the default, so a reader that sees this flag before the new number still
  // gets a number that was valid earlier.
  m_isChanged.store(true, std::memory_order_relaxed);
}

double PostProcessParameter::value() const {
  return isChanged() ? m_value.load(std::memory_order_relaxed) : m_default_value;
}

float PostProcessParameter::get_inverted_value() const {
  // Skips the flag, since an unset m_value equals the default. Range 2 to 10 with value 3 gives 9.
  return float(m_max_value - m_value.load(std::memory_order_relaxed) + m_min_value);
}
