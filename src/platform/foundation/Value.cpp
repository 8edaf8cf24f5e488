/*
 * Converts a tagged value between types, gives access to its nested containers and renders it as
 * text. Each conversion switches on the active variant alternative before reading it, so std::get
 * always asks for the type that is held. Text goes through the helpers at the top, which trim it,
 * parse it with from_chars and so ignore the locale. Container reads hand out pointers into the
 * stored array or dictionary, while operator[] and append may first replace whatever the value
 * held.
 */
#include "platform/foundation/Value.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

namespace foundation {

namespace {

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
constexpr double kUnixToReferenceDate = 978307200.0;

int64_t clampToInteger(double d) {
  // NaN fails both range comparisons below, so it has to leave here: converting it to an integer
  // is undefined.
  if (std::isnan(d)) return 0;
  // 2^63 is exactly representable; anything at or above it does not fit.
  constexpr double limit = 9223372036854775808.0;
  if (d >= limit) return std::numeric_limits<int64_t>::max();
  // The test is strict because -2^63 itself fits in int64_t.
  if (d < -limit) return std::numeric_limits<int64_t>::min();
  return int64_t(d); // truncates toward zero
}

// The result is a view into the caller's text and must not outlive it.
std::string_view trimmed(std::string_view s) {
  const auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && isSpace(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back()))
    s.remove_suffix(1);
  return s;
}

// from_chars accepts neither a leading '+' nor surrounding blanks.
std::string_view numberText(const std::string& s) {
  std::string_view text = trimmed(s);
  // "+5" becomes "5". A lone "+" and "+-5" keep their sign, so from_chars rejects them instead of
  // reading "+-5" as -5.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  return text;
}

double parseDouble(const std::string& s) {
  const std::string_view text = numberText(s);
  double d = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), d);
  if (result.ec == std::errc::result_out_of_range) {
    return text.front() == '-' ? -std::numeric_limits<double>::infinity()
                               : std::numeric_limits<double>::infinity();
  }
  // Only the start of the text has to be a number: "12px" gives 12, while empty text or "abc"
  // gives 0.
  return result.ec == std::errc() ? d : 0.0;
}

int64_t parseInteger(const std::string& s) {
  const std::string_view text = numberText(s);
  int64_t i = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), i);
  // The end check comes first so that *result.ptr is read only inside the text. "42" and "42px"
  // are taken as 42 here; "3.7" stops at the '.', is parsed again as 3.7 and truncated to 3.
  // Taking plain integers directly keeps digits a double would round away, as in 9007199254740993.
  const bool plainInteger = result.ec == std::errc() &&
                            (result.ptr == text.data() + text.size() ||
                             (*result.ptr != '.' && *result.ptr != 'e' && *result.ptr != 'E'));
  if (plainInteger) return i;
  // "3.7", "1e3" or a number beyond 64 bits: go through double and clamp.
  return clampToInteger(parseDouble(s));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool parseBool(const std::string& s) {
  const std::string_view text = trimmed(s);
  if (equalsIgnoringCase(text, "yes") || equalsIgnoringCase(text, "true")) return true;
  // "no" and "false" need no case of their own: they parse as no number, giving 0 and so false.
  return parseDouble(s) != 0.0;
}

// Writes the shortest text that parses back to the same double: 0.1 gives "0.1" and 1.0 gives "1".
// That never needs more than a few dozen characters, so the buffer cannot run out.
std::string formatDouble(double d) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
  return std::string(buffer, result.ptr);
}

void appendQuoted(std::ostringstream& out, const std::string& s) {
  out << '"';
  for (char c : s) {
    // Just the quote and the backslash are escaped; a line break inside the string is written as
    // it is.
    if (c == '"' || c == '\\') out << '\\';
    out << c;
  }
  out << '"';
}

// Recurses through containers, depth first. The strict accessors can be dereferenced without a
// test because each case has already settled the type. An integer 1 and a real 1.0 both print as
// 1, though they compare unequal.
void describe(const Value& value, std::ostringstream& out) {
  switch (value.type()) {
  case Value::Type::Null:
    out << "null";
    break;
  case Value::Type::Bool:
    out << (value.toBool() ? "true" : "false");
    break;
  case Value::Type::Integer:
  case Value::Type::Real:
    out << value.toString();
    break;
  case Value::Type::String:
    appendQuoted(out, *value.asString());
    break;
  case Value::Type::Data:
    out << "<data " << value.asData()->size() << " bytes>";
    break;
  case Value::Type::Date:
    out << "<date " << formatDouble(value.asDate()->secondsSinceReferenceDate) << ">";
    break;
  case Value::Type::Array: {
    out << '[';
    const char* separator = "";
    for (const Value& element : *value.asArray()) {
      out << separator;
      describe(element, out);
      separator = ", ";
    }
    out << ']';
    break;
  }
  case Value::Type::Dictionary: {
    out << '{';
    const char* separator = "";
    // The map iterates in key order, so equal dictionaries print alike whatever order they were
    // filled in.
    for (const auto& [key, element] : *value.asDictionary()) {
      out << separator;
      appendQuoted(out, key);
      out << ": ";
      describe(element, out);
      separator = ", ";
    }
    out << '}';
    break;
  }
  }
}

} // namespace

Date Date::now() {
  const auto sinceUnixEpoch = std::chrono::system_clock::now().time_since_epoch();
  const double seconds = std::chrono::duration<double>(sinceUnixEpoch).count();
  return Date{seconds - kUnixToReferenceDate};
}

bool Value::toBool() const {
  switch (type()) {
  case Type::Bool:
    return std::get<bool>(v_);
  case Type::Integer:
    return std::get<int64_t>(v_) != 0;
  case Type::Real:
    return std::get<double>(v_) != 0.0; // NaN counts as true, as any non-zero number
  case Type::String:
    return parseBool(std::get<std::string>(v_));
  default:
    return false;
  }
}

int64_t Value::toInteger() const {
  switch (type()) {
  case Type::Bool:
    return std::get<bool>(v_) ? 1 : 0;
  case Type::Integer:
    return std::get<int64_t>(v_);
  case Type::Real:
    return clampToInteger(std::get<double>(v_));
  case Type::String:
    return parseInteger(std::get<std::string>(v_));
  default:
    return 0;
  }
}

double Value::toDouble() const {
  switch (type()) {
  case Type::Bool:
    return std::get<bool>(v_) ? 1.0 : 0.0;
  case Type::Integer:
    // Magnitudes above 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    return double(std::get<int64_t>(v_));
  case Type::Real:
    return std::get<double>(v_);
  case Type::String:
    return parseDouble(std::get<std::string>(v_));
  default:
    return 0.0;
  }
}

std::string Value::toString() const {
  switch (type()) {
  case Type::String:
    return std::get<std::string>(v_);
  case Type::Bool:
    return std::get<bool>(v_) ? "1" : "0";
  case Type::Integer:
    return std::to_string(std::get<int64_t>(v_));
  case Type::Real:
    return formatDouble(std::get<double>(v_));
  default:
    return {};
  }
}

// The pointer refers to the map's own entry: adding other keys leaves it valid, but removing this
// key or replacing the dictionary ends it.
const Value* Value::get(const std::string& key) const {
  const Dictionary* dictionary = asDictionary();
  if (!dictionary) return nullptr;
  const auto found = dictionary->find(key);
  return found == dictionary->end() ? nullptr : &found->second;
}

Value* Value::get(const std::string& key) {
  // as_const selects the const overload; without it this would call itself forever. Casting const
  // away is allowed because this object is not const here.
  return const_cast<Value*>(std::as_const(*this).get(key));
}

Value& Value::operator[](const std::string& key) {
  // Replacing the contents destroys them, along with whatever earlier pointers from the accessors
  // referred to.
  if (!isDictionary()) v_ = Dictionary{};
  // A missing key is inserted with a null Value, so even a bare read through this operator adds an
  // entry.
  return std::get<Dictionary>(v_)[key];
}

bool Value::remove(const std::string& key) {
  Dictionary* dictionary = asDictionary();
  return dictionary && dictionary->erase(key) > 0;
}

const Value* Value::at(size_t index) const {
  const Array* array = asArray();
  if (!array || index >= array->size()) return nullptr;
  return &(*array)[index];
}

// Taking v by value lets a caller pass an element of this same array, or this value itself: the
// copy is made before the contents change. Growing the array may move its elements, so pointers
// from at() do not survive a call.
void Value::append(Value v) {
  if (!isArray()) v_ = Array{};
  std::get<Array>(v_).push_back(std::move(v));
}

size_t Value::size() const {
  if (const Array* array = asArray()) return array->size();
  if (const Dictionary* dictionary = asDictionary()) return dictionary->size();
  return 0;
}

bool Value::operator==(const Value& other) const {
  // The variant compares the held type first, then the contents, recursively for containers. A NaN
  // real is unequal even to itself, and so is a container holding one.
  return v_ == other.v_;
}

std::string Value::debugDescription() const {
  std::ostringstream out;
  describe(*this, out);
  return out.str();
}

} // namespace foundation
