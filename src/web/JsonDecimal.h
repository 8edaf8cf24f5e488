#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace web {

// A decimal number read from JSON: its exact text, and its value as a sign, up to 38
// significant digits and a power of ten within -128..127. Equal values compare equal
// whatever their text ("1.5e3" and "1500").
class JsonDecimal {
public:
  static constexpr size_t kMaxDigits = 38;
  static constexpr int kMinExponent = -128;
  static constexpr int kMaxExponent = 127;

  // `text` must be a JSON number; beyond the digit or exponent range there is no decimal.
  static std::optional<JsonDecimal> fromText(std::string_view text);

  // The number as the platform reads decimal text, locale-free: the longest leading part
  // of `text` that forms a decimal number (0 when none does), with overflow giving an
  // infinity and underflow zero.
  static double doubleFromText(std::string_view text);

  const std::string& text() const { return text_; }
  // The significant digits without leading or trailing zeros ("" for zero).
  const std::string& digits() const { return digits_; }
  int exponent() const { return exponent_; }
  double toDouble() const { return doubleFromText(text_); }

  bool operator==(const JsonDecimal& other) const {
    return negative_ == other.negative_ && digits_ == other.digits_ && exponent_ == other.exponent_;
  }

private:
  std::string text_;
  bool negative_ = false;
  std::string digits_;
  int exponent_ = 0;
};

} // namespace web
