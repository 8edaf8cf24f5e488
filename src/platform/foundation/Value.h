#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace foundation {

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;
using Data = std::vector<uint8_t>;

// A point in time as seconds since 2001-01-01 00:00:00 UTC (the property-list epoch).
struct Date {
  double secondsSinceReferenceDate = 0.0;
  bool operator==(const Date&) const = default;
  static Date now();
};

// The property-list value: null, bool, integer, real, string, data, date, array or
// dictionary. Heterogeneous dictionaries (user info, metadata, preset steps, JSON)
// are Values. Copies are cheap for scalars and deep for containers.
class Value {
public:
  enum class Type { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(int64_t(i)) {}
  Value(unsigned i) : v_(int64_t(i)) {}
  Value(long i) : v_(int64_t(i)) {}
  Value(long long i) : v_(int64_t(i)) {}
  Value(unsigned long i) : v_(int64_t(i)) {}
  Value(unsigned long long i) : v_(int64_t(i)) {}
  Value(float r) : v_(double(r)) {}
  Value(double r) : v_(r) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(Data d) : v_(std::move(d)) {}
  Value(Date d) : v_(d) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Dictionary d) : v_(std::move(d)) {}

  Type type() const { return Type(v_.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  bool isInteger() const { return type() == Type::Integer; }
  bool isReal() const { return type() == Type::Real; }
  bool isNumber() const { return isInteger() || isReal() || isBool(); }
  bool isString() const { return type() == Type::String; }
  bool isData() const { return type() == Type::Data; }
  bool isDate() const { return type() == Type::Date; }
  bool isArray() const { return type() == Type::Array; }
  bool isDictionary() const { return type() == Type::Dictionary; }

  // Lenient accessors with the usual fallbacks: numbers convert between each other
  // (and from numeric strings); anything else gives 0, false or empty.
  bool toBool() const;
  int64_t toInteger() const;
  double toDouble() const;
  std::string toString() const;

  // Strict accessors: the stored object, or nullptr when the type differs.
  const std::string* asString() const { return std::get_if<std::string>(&v_); }
  const Data* asData() const { return std::get_if<Data>(&v_); }
  const Date* asDate() const { return std::get_if<Date>(&v_); }
  const Array* asArray() const { return std::get_if<Array>(&v_); }
  Array* asArray() { return std::get_if<Array>(&v_); }
  const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&v_); }
  Dictionary* asDictionary() { return std::get_if<Dictionary>(&v_); }

  // Dictionary access. `get` returns nullptr for a missing key or a non-dictionary;
  // `operator[]` turns a null Value into a dictionary and inserts (any other
  // non-dictionary is replaced by an empty dictionary first).
  const Value* get(const std::string& key) const;
  Value* get(const std::string& key);
  Value& operator[](const std::string& key);
  bool contains(const std::string& key) const { return get(key) != nullptr; }
  bool remove(const std::string& key);

  // Array access; `at` returns nullptr out of range; `append` turns a non-array
  // into an empty array first.
  const Value* at(size_t index) const;
  void append(Value v);
  size_t size() const; // element count of an array or dictionary, else 0

  // Equal when of the same type with equal contents: 1 and 1.0 differ.
  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }

  // A short human-readable rendering for diagnostics and test failures.
  std::string debugDescription() const;

private:
  std::variant<std::monostate, bool, int64_t, double, std::string, Data, Date, Array, Dictionary>
      v_;
};

} // namespace foundation
