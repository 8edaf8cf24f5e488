#pragma once

#include <optional>
#include <string>

namespace web {

// The "User-Agent" text requests send when their caller set none:
// "<name> <version> (X11; Linux <kernel release>; <locale>)".
class HttpUserAgent {
public:
  // Nothing when the application's name or the kernel release cannot be read.
  static std::optional<std::string> defaultUserAgentString();

  // The text from its parts; a version is "short" when both versions agree or only one
  // is known, else "short rv:bundle".
  static std::optional<std::string> format(const std::optional<std::string>& name,
                                           const std::optional<std::string>& shortVersion,
                                           const std::optional<std::string>& bundleVersion,
                                           const std::string& systemVersion,
                                           const std::string& locale);
};

} // namespace web
