/*
 * Turns Exiv2 values into property values, led by the kind the caller asks for rather than by the
 * type stored in the file. toProperty picks the conversion, and numberAt is the shared way to read
 * integers and fractions as doubles. An empty Value means that nothing usable was found.
 */
#include "platform/imageio/ExifValueConverter.h"

#include <cmath>
#include <cstdio>

namespace imageio {
namespace {

using foundation::Array;
using foundation::Value;

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\0' || text.back() == ' '))
    text.pop_back();
  return text;
}

bool isRational(const Exiv2::Value& v) {
  return v.typeId() == Exiv2::unsignedRational || v.typeId() == Exiv2::signedRational;
}

// Answers false when the value has no usable number at `index`.
bool numberAt(const Exiv2::Value& v, long index, double* out) {
  if (index >= v.count()) return false;
  if (isRational(v)) {
    const Exiv2::Rational r = v.toRational(index);
    // A zero denominator marks an unknown value; returning before the write leaves the caller's
    // default in place.
    if (r.second == 0) return false;
    *out = double(r.first) / r.second;
    return true;
  }
  *out = double(v.toLong(index));
  return v.ok();
}

// Reads four ASCII digits: "0230" becomes {2, 3} and "0231" becomes {2, 3, 1}. Anything shorter or
// with a non-digit gives an empty Value.
Value versionFrom(const Exiv2::Value& v) {
  std::string digits;
  for (long i = 0; i < v.count() && i < 4; ++i)
    digits += char(v.toLong(i));
  if (digits.size() != 4) return {};
  for (char c : digits)
    if (c < '0' || c > '9') return {};
  Array version{(digits[0] - '0') * 10 + (digits[1] - '0'), digits[2] - '0'};
  if (digits[3] != '0') version.push_back(digits[3] - '0');
  return version;
}

Value gpsTimeFrom(const Exiv2::Value& v) {
  double h = 0, m = 0, s = 0;
  if (!numberAt(v, 0, &h) || !numberAt(v, 1, &m) || !numberAt(v, 2, &s)) return {};
  char text[32];
  // Whole seconds print as 14:05:09, others with two decimals as 14:05:09.50; the width of 5 keeps
  // the leading zero.
  if (s == std::floor(s))
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(h), int(m), int(s));
  else
    std::snprintf(text, sizeof text, "%02d:%02d:%05.2f", int(h), int(m), s);
  return std::string(text);
}

Value bytesOf(const Exiv2::Value& v) {
  foundation::Data bytes(size_t(v.size()));
  if (!bytes.empty()) v.copy(bytes.data(), Exiv2::invalidByteOrder);
  return bytes;
}

} // namespace

Value ExifValueConverter::toProperty(const Exiv2::Value& v, ExifValueKind kind) {
  double number = 0;
  switch (kind) {
  case ExifValueKind::String:
    return trimmed(v.toString());
  case ExifValueKind::Comment: {
    // comment() gives the text alone, whereas toString() can put the character set in front of it.
    if (auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&v))
      return trimmed(comment->comment());
    return trimmed(v.toString());
  }
  case ExifValueKind::Integer:
    if (v.count() < 1) return {};
    return int64_t(v.toLong(0));
  case ExifValueKind::Real:
    if (!numberAt(v, 0, &number)) return {};
    return number;
  case ExifValueKind::IntegerArray: {
    Array items;
    for (long i = 0; i < v.count(); ++i)
      items.push_back(int64_t(v.toLong(i)));
    return items;
  }
  case ExifValueKind::RealArray: {
    // Every position is kept: an unknown value (0/0, as lens data often has) reads
    // as 0 so the array keeps the length the tag needs.
    Array items;
    for (long i = 0; i < v.count(); ++i)
      items.push_back(numberAt(v, i, &number) ? number : 0.0);
    return items;
  }
  case ExifValueKind::Degrees: {
    double d = 0, m = 0, s = 0;
    if (!numberAt(v, 0, &d)) return {};
    // Missing minutes or seconds, or ones with a zero denominator, count as 0. The parts 52, 30
    // and 36 give 52 + 0.5 + 0.01 = 52.51; the sign is not handled here.
    numberAt(v, 1, &m);
    numberAt(v, 2, &s);
    return d + m / 60 + s / 3600;
  }
  case ExifValueKind::GpsTime:
    return gpsTimeFrom(v);
  case ExifValueKind::Version:
    return versionFrom(v);
  case ExifValueKind::Bytes:
    return bytesOf(v);
  }
  return {};
}

std::string ExifValueConverter::iptcText(const Exiv2::Iptcdatum& datum) {
  return trimmed(datum.toString());
}

} // namespace imageio
