/*
 * Stores header fields in the order they were added and answers lookups by name without regard to
 * case. Repeated names stay separate in the list and are joined only when value() or toMap() is
 * asked. add() checks nothing; isToken() and isSafeFieldValue() are there for callers to test text
 * first.
 */
#include "web/http/HttpHeaderFields.h"

#include <algorithm>
#include <cctype>

namespace web {

namespace {
char lower(char c) {
  // The cast matters: std::tolower is undefined for negative char values other than EOF.
  return char(std::tolower(static_cast<unsigned char>(c)));
}
} // namespace

bool HttpHeaderNameLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return lower(x) < lower(y); });
}

bool HttpHeaderFields::equalNames(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

bool HttpHeaderFields::isToken(std::string_view text) {
  if (text.empty()) return false;
  static constexpr std::string_view separators = "()<>@,;:\\\"/[]?={} \t";
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // Leaves the visible ASCII characters, 33 to 126, minus the separators.
    return u > 32 && u < 127 && separators.find(c) == std::string_view::npos;
  });
}

bool HttpHeaderFields::isSafeFieldValue(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; without it the text would end there.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void HttpHeaderFields::add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string> HttpHeaderFields::value(std::string_view name) const {
  std::optional<std::string> joined;
  for (const auto& [n, v] : fields_) {
    if (!equalNames(n, name)) continue;
    // Tests for presence, not for text, so an empty first value still counts: "" and "b" give ",
    // b".
    if (joined)
      *joined += ", " + v;
    else
      joined = v;
  }
  return joined;
}

std::vector<std::string> HttpHeaderFields::values(std::string_view name) const {
  std::vector<std::string> all;
  for (const auto& [n, v] : fields_)
    if (equalNames(n, name)) all.push_back(v);
  return all;
}

HttpHeaderMap HttpHeaderFields::toMap() const {
  HttpHeaderMap map;
  for (const auto& [n, v] : fields_) {
    // emplace() leaves an existing entry alone, so the first spelling becomes the key: "Accept: a"
    // and "accept: b" give "Accept" with "a, b".
    auto [it, inserted] = map.emplace(n, v);
    if (!inserted) it->second += ", " + v;
  }
  return map;
}

} // namespace web
