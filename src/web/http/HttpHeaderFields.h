#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

// Orders header names without regard to case: "content-length" and "Content-Length" are
// one field.
struct HttpHeaderNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// Header name to value, one value per name, looked up without regard to case.
using HttpHeaderMap = std::map<std::string, std::string, HttpHeaderNameLess>;

// Header fields as they came, in order, repeated names kept.
class HttpHeaderFields {
public:
  void add(std::string name, std::string value);
  // The values of every field of that name joined with ", ", or nothing.
  std::optional<std::string> value(std::string_view name) const;
  std::vector<std::string> values(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
  // One entry per name; repeated names joined with ", ".
  HttpHeaderMap toMap() const;

  static bool equalNames(std::string_view a, std::string_view b);
  // A token as header names and methods must be: no space, separator or control.
  static bool isToken(std::string_view text);
  // Refuses CR, LF and NUL anywhere in a name or value: they would split the message.
  static bool isSafeFieldValue(std::string_view text);

private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

} // namespace web
