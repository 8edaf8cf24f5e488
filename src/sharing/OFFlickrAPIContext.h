#pragma once

#include <string>

namespace sharing {

// The application's Flickr key and secret with the OAuth token in use (a request token during
// the sign-in, the access token afterwards).
class OFFlickrAPIContext {
public:
  OFFlickrAPIContext(std::string apiKey, std::string sharedSecret)
      : key_(std::move(apiKey)), sharedSecret_(std::move(sharedSecret)) {}

  const std::string& key() const { return key_; }
  const std::string& sharedSecret() const { return sharedSecret_; }
  const std::string& OAuthToken() const { return OAuthToken_; }
  void setOAuthToken(std::string token) { OAuthToken_ = std::move(token); }
  const std::string& OAuthTokenSecret() const { return OAuthTokenSecret_; }
  void setOAuthTokenSecret(std::string secret) { OAuthTokenSecret_ = std::move(secret); }

  // The page where the user lets the application act with `permission` ("read", "write").
  std::string userAuthorizationURLWithRequestToken(const std::string& requestToken,
                                                   const std::string& permission) const;

private:
  std::string key_;
  std::string sharedSecret_;
  std::string OAuthToken_;
  std::string OAuthTokenSecret_;
};

} // namespace sharing
