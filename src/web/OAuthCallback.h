#pragma once

#include "web/StringURLEncoding.h"

#include <optional>
#include <string>

namespace web {

// What a service's sign-in page sends back through the browser: the callback address, "?"
// and a query holding "oauth_token" and "oauth_verifier".
struct OAuthCallback {
  std::string requestToken;
  std::string verifier;

  // Nothing unless `url` is `callbackURL` followed by "?" and a query with both pieces.
  static std::optional<OAuthCallback>
  fromURL(const std::string& url, const std::string& callbackURL, URLQueryEscapes escapes);
  // As above, handing out the pieces through whichever places are given.
  static bool extract(const std::string& url, const std::string& callbackURL,
                      URLQueryEscapes escapes, std::string* requestToken, std::string* verifier);
};

} // namespace web
