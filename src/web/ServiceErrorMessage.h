#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace web {

// The message a web service put in its JSON error reply, fit to show: the first of
// "errors"[0]."message", "error"."message", "error" (text) and "message" (text). Control
// characters become blanks and the text is cut to kMaxLength characters. Nothing when the
// reply is not JSON or holds no such text.
class ServiceErrorMessage {
public:
  static constexpr size_t kMaxLength = 200;
  static std::optional<std::string> fromReply(std::string_view body);
  // Any service text made fit to show the same way; empty when nothing is left of it.
  static std::string fitToShow(const std::string& text);
};

} // namespace web
