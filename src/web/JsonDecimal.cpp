#include "web/JsonDecimal.h"

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <locale.h>

namespace web {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The exponent's digits, saturated far beyond any accepted exponent so that no text
// overflows it.
int64_t readExponent(std::string_view digits) {
  int64_t value = 0;
  for (char c : digits)
    if (isDigit(c)) value = std::min<int64_t>(value * 10 + (c - '0'), 1'000'000'000'000);
  return value;
}

locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return locale;
}

} // namespace

std::optional<JsonDecimal> JsonDecimal::fromText(std::string_view text) {
  JsonDecimal decimal;
  decimal.text_ = std::string(text);
  size_t i = 0;
  if (i < text.size() && text[i] == '-') decimal.negative_ = true, ++i;
  std::string digits;
  int64_t exponent = 0;
  for (; i < text.size() && isDigit(text[i]); ++i)
    digits += text[i];
  if (i < text.size() && text[i] == '.')
    for (++i; i < text.size() && isDigit(text[i]); ++i, --exponent)
      digits += text[i];
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negativeExponent = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    const int64_t written = readExponent(text.substr(i));
    exponent += negativeExponent ? -written : written;
  }

  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) { // zero, whatever its exponent
    decimal.negative_ = false;
    return decimal;
  }
  const size_t last = digits.find_last_not_of('0');
  exponent += int64_t(digits.size() - 1 - last);
  decimal.digits_ = digits.substr(first, last - first + 1);
  if (decimal.digits_.size() > kMaxDigits || exponent < kMinExponent || exponent > kMaxExponent)
    return std::nullopt;
  decimal.exponent_ = int(exponent);
  return decimal;
}

double JsonDecimal::doubleFromText(std::string_view text) {
  // strtod needs a terminated copy; the C locale keeps "." the decimal point whatever
  // locale the application runs in.
  // Only number characters go in: no blanks, hexadecimal, "inf" or "nan".
  const std::string copy(text.substr(0, text.find_first_not_of("0123456789eE+-.")));
  return strtod_l(copy.c_str(), nullptr, cLocale());
}

} // namespace web
