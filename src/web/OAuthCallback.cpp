/*
 * Recognises the browser address that ends a sign-in and takes the request token and verifier out
 * of its query. One form returns an optional; the other wraps it for callers that pass pointers.
 */
#include "web/OAuthCallback.h"

namespace web {

std::optional<OAuthCallback> OAuthCallback::fromURL(const std::string& url,
                                                    const std::string& callbackURL,
                                                    URLQueryEscapes escapes) {
  const std::string prefix = callbackURL + "?";
  if (url.rfind(prefix, 0) != 0 || url.size() == prefix.size()) return std::nullopt;
  const auto parameters = ExtractURLQueryParameter(url.substr(prefix.size()), escapes);
  const auto token = parameters.find("oauth_token");
  const auto verifier = parameters.find("oauth_verifier");
  if (token == parameters.end() || verifier == parameters.end()) return std::nullopt;
  return OAuthCallback{token->second, verifier->second};
}

bool OAuthCallback::extract(const std::string& url, const std::string& callbackURL,
                            URLQueryEscapes escapes, std::string* requestToken,
                            std::string* verifier) {
  const std::optional<OAuthCallback> callback = fromURL(url, callbackURL, escapes);
  if (!callback) return false;
  // Reached only on success, so after a failure the caller's strings keep their old contents.
  if (requestToken) *requestToken = callback->requestToken;
  if (verifier) *verifier = callback->verifier;
  return true;
}

} // namespace web
