#pragma once

#include <atomic>
#include <string>

// One user-adjustable number of an effect: a named value with a slider range and a
// default. It only holds the numbers: no clamping, no notification, no persistence.
// The value may be set on the main thread while a render reads it on its worker, so
// the value and its flag are atomics (relaxed: a render takes whichever it sees).
class PostProcessParameter {
public:
  // `name` is already localised by the effect that creates the parameter.
  PostProcessParameter(std::string name, double minValue, double maxValue, double defaultValue);
  PostProcessParameter(const PostProcessParameter&) = delete;
  PostProcessParameter& operator=(const PostProcessParameter&) = delete;

  // "\nname - N\nmin - %f\nmax - %f\ndefault - %f\nvalue -%f\n"
  std::string description() const;

  // Stores the value as given (no range check) and marks the parameter as changed.
  void setValue(double value);
  // The value set last once one was set, else the default.
  double value() const;
  // The value mirrored inside the range: max − value + min.
  float get_inverted_value() const;
  // Whether setValue was ever called (resetting to the default keeps it set).
  bool isChanged() const { return m_isChanged.load(std::memory_order_relaxed); }

  double min_value() const { return m_min_value; }
  double max_value() const { return m_max_value; }
  double default_value() const { return m_default_value; }

  const std::string& name() const { return m_name; }
  void setName(std::string name) { m_name = std::move(name); }

private:
  double m_min_value;
  double m_max_value;
  double m_default_value;
  std::atomic<double> m_value;
  std::atomic<bool> m_isChanged{false};
  std::string m_name;
};
