#pragma once

#include "platform/foundation/Value.h"
#include "web/JsonDecimal.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace web {

// A value of a JSON reply as both JSON readers return it: null, a boolean, a 64-bit
// integer, a decimal number (exact), a double, text (UTF-8), an array, or a dictionary
// with text keys.
class JsonValue {
public:
  enum class Type { Null, Bool, Integer, Decimal, Double, String, Array, Dictionary };
  using Array = std::vector<JsonValue>;
  using Dictionary = std::map<std::string, JsonValue>;

  JsonValue() = default;
  JsonValue(std::nullptr_t) {}
  JsonValue(bool b) : v_(b) {}
  JsonValue(int i) : v_(int64_t(i)) {}
  JsonValue(int64_t i) : v_(i) {}
  JsonValue(JsonDecimal d) : v_(std::move(d)) {}
  JsonValue(double d) : v_(d) {}
  JsonValue(const char* s) : v_(std::string(s)) {}
  JsonValue(std::string s) : v_(std::move(s)) {}
  JsonValue(Array a) : v_(std::move(a)) {}
  JsonValue(Dictionary d) : v_(std::move(d)) {}

  Type type() const { return Type(v_.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  bool isInteger() const { return type() == Type::Integer; }
  bool isDecimal() const { return type() == Type::Decimal; }
  bool isDouble() const { return type() == Type::Double; }
  bool isNumber() const { return isInteger() || isDecimal() || isDouble(); }
  bool isString() const { return type() == Type::String; }
  bool isArray() const { return type() == Type::Array; }
  bool isDictionary() const { return type() == Type::Dictionary; }

  // The stored value, or nullptr when the type differs.
  const bool* asBool() const { return std::get_if<bool>(&v_); }
  const int64_t* asInteger() const { return std::get_if<int64_t>(&v_); }
  const JsonDecimal* asDecimal() const { return std::get_if<JsonDecimal>(&v_); }
  const double* asDouble() const { return std::get_if<double>(&v_); }
  const std::string* asString() const { return std::get_if<std::string>(&v_); }
  const Array* asArray() const { return std::get_if<Array>(&v_); }
  const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&v_); }

  // Any number (or boolean) as a double; anything else gives 0.
  double toDouble() const;

  // The member of a dictionary, or nullptr; the element of an array, or nullptr.
  const JsonValue* get(const std::string& key) const;
  const JsonValue* at(size_t index) const;
  size_t size() const; // element count of an array or dictionary, else 0

  // The same tree as a property-list value (decimals become reals).
  foundation::Value toValue() const;

  // Equal when of the same type with equal contents: 1 and 1.0 differ.
  bool operator==(const JsonValue& other) const { return v_ == other.v_; }

  // Compact JSON-like text for diagnostics and test failures.
  std::string debugDescription() const;

private:
  std::variant<std::monostate, bool, int64_t, JsonDecimal, double, std::string, Array, Dictionary>
      v_;
};

} // namespace web
