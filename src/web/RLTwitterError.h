#pragma once

#include "platform/foundation/Error.h"
#include "web/URLConnection.h"

#include <optional>
#include <string>

namespace web {

// A failed Twitter request: a transport error of the HTTP client, or an error of the
// domain "HTTP" whose code is the reply's status (400 or above) with the response and the
// body as text (absent when the bytes are not UTF-8).
struct RLTwitterError {
  static constexpr const char* kHTTPDomain = "HTTP";

  foundation::Error error;
  std::optional<URLResponse> response;
  std::optional<std::string> body;
  // The service's own message from a JSON reply, fit to show.
  std::optional<std::string> serviceMessage;

  bool isHTTPError() const { return error.domain == kHTTPDomain; }
};

} // namespace web
