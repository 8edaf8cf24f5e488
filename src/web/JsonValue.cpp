/*
 * Reads JSON values without making the caller check types first, and converts whole trees to JSON
 * text or to foundation::Value. Lookups answer a wrong type, an unknown key or an index out of
 * range with null. Both conversions switch on the type and recurse through arrays and
 * dictionaries, so their stack use grows with the nesting.
 */
#include "web/JsonValue.h"

#include <cstdio>

namespace web {

namespace {

void describe(const JsonValue& value, std::string& out);

void describeString(const std::string& text, std::string& out) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (uint8_t(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(uint8_t(c)));
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
}

void describe(const JsonValue& value, std::string& out) {
  switch (value.type()) {
  case JsonValue::Type::Null:
    out += "null";
    break;
  case JsonValue::Type::Bool:
    out += *value.asBool() ? "true" : "false";
    break;
  case JsonValue::Type::Integer:
    out += std::to_string(*value.asInteger());
    break;
  case JsonValue::Type::Decimal:
    // The source text keeps digits that a double would lose.
    out += value.asDecimal()->text();
    break;
  case JsonValue::Type::Double: {
    char number[32];
    // Seventeen significant digits are enough to read back the same double; 0.1 prints as
    // 0.10000000000000001.
    std::snprintf(number, sizeof number, "%.17g", *value.asDouble());
    out += number;
    break;
  }
  case JsonValue::Type::String:
    describeString(*value.asString(), out);
    break;
  case JsonValue::Type::Array: {
    out += '[';
    const char* separator = "";
    for (const JsonValue& element : *value.asArray()) {
      out += separator;
      describe(element, out);
      separator = ",";
    }
    out += ']';
    break;
  }
  case JsonValue::Type::Dictionary: {
    out += '{';
    const char* separator = "";
    for (const auto& [key, member] : *value.asDictionary()) {
      out += separator;
      describeString(key, out);
      out += ':';
      describe(member, out);
      separator = ",";
    }
    out += '}';
    break;
  }
  }
}

} // namespace

double JsonValue::toDouble() const {
  // The conditions test whether the value has that type, not what it holds, so false and 0 are
  // answered by their own lines.
  if (auto b = asBool()) return *b ? 1.0 : 0.0;
  if (auto i = asInteger()) return double(*i);
  if (auto d = asDecimal()) return d->toDouble();
  if (auto d = asDouble()) return *d;
  return 0.0;
}

const JsonValue* JsonValue::get(const std::string& key) const {
  const Dictionary* dictionary = asDictionary();
  if (!dictionary) return nullptr;
  auto found = dictionary->find(key);
  // Points at the stored member, not a copy, so it must not be used after the dictionary is gone.
  return found == dictionary->end() ? nullptr : &found->second;
}

const JsonValue* JsonValue::at(size_t index) const {
  const Array* array = asArray();
  return array && index < array->size() ? &(*array)[index] : nullptr;
}

size_t JsonValue::size() const {
  if (auto array = asArray()) return array->size();
  if (auto dictionary = asDictionary()) return dictionary->size();
  // Scalars have no size: a string gives 0, not its length.
  return 0;
}

foundation::Value JsonValue::toValue() const {
  switch (type()) {
  case Type::Null:
    return {};
  case Type::Bool:
    return *asBool();
  case Type::Integer:
    return *asInteger();
  case Type::Decimal:
    // Precision may drop here, as a decimal holds up to 38 digits and a double about 17.
    return asDecimal()->toDouble();
  case Type::Double:
    return *asDouble();
  case Type::String:
    return *asString();
  case Type::Array: {
    foundation::Array array;
    array.reserve(asArray()->size());
    for (const JsonValue& element : *asArray())
      array.push_back(element.toValue());
    return array;
  }
  case Type::Dictionary: {
    foundation::Dictionary dictionary;
    for (const auto& [key, member] : *asDictionary())
      dictionary.emplace(key, member.toValue());
    return dictionary;
  }
  }
  return {};
}

std::string JsonValue::debugDescription() const {
  std::string out;
  describe(*this, out);
  return out;
}

} // namespace web
