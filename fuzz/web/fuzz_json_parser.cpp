// The strict parser on arbitrary bytes: never a crash or a sanitizer report; a result
// comes with an empty error trace, a failure with a non-empty one; and what it reads,
// written out again, reads back the same (a number read as a double, beyond the decimal's
// limits, as the same number: its text may fit a decimal again).
#include "web/TLJsonParser.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool same(const web::JsonValue& a, const web::JsonValue& b) {
  if ((a.isDouble() || b.isDouble()) && a.isNumber() && b.isNumber())
    return a.toDouble() == b.toDouble();
  if (a.type() != b.type()) return false;
  if (const auto* array = a.asArray()) {
    const auto& other = *b.asArray();
    if (array->size() != other.size()) return false;
    for (size_t i = 0; i < array->size(); ++i)
      if (!same((*array)[i], other[i])) return false;
    return true;
  }
  if (const auto* dictionary = a.asDictionary()) {
    const auto& other = *b.asDictionary();
    if (dictionary->size() != other.size()) return false;
    for (auto i = dictionary->begin(), j = other.begin(); i != dictionary->end(); ++i, ++j)
      if (i->first != j->first || !same(i->second, j->second)) return false;
    return true;
  }
  return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  web::TLJsonParser parser;
  const std::optional<web::JsonValue> value =
      parser.objectWithString(std::string_view(reinterpret_cast<const char*>(data), size));
  if (value.has_value() != parser.errorTrace().empty()) std::abort();
  if (value) {
    const std::optional<web::JsonValue> again = parser.objectWithString(value->debugDescription());
    if (!again || !same(*again, *value)) std::abort();
  }
  return 0;
}
