#pragma once

#include <QUrl>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sharing {

// The Facebook addresses the panel and its helpers use, from the service table.
class QVFacebookAddresses {
public:
  using Parameters = std::vector<std::pair<std::string, std::string>>;
  static constexpr const char* kApplicationID = "731058264917";
  static constexpr const char* kScope =
      "user_photos,user_videos,publish_stream,user_likes,photo_upload";

  // `url` with "name=value" items (values percent-encoded) after "?" or "&"; unchanged when
  // there are none.
  static QUrl urlByAddingParameters(const QUrl& url, const Parameters& parameters);
  // A path of the Graph interface with the access token as "access_token".
  static QUrl graphURL(const std::string& path, const std::string& accessToken,
                       const Parameters& more = {});
  // The service's own site, where its sign-in dialog sends the browser back with the token.
  static QUrl redirectURL();
  static QUrl loginURL();
  // The sign-in dialog opened in the desktop's browser when no page can be shown inside the
  // panel: it answers at the application's own address, and `state` (a fresh secret of the
  // sign-in) comes back with the token so that no other address can hand the panel a token.
  static constexpr const char* kBrowserCallbackURL = "lumiscope://callback";
  static QUrl browserLoginURL(const std::string& state);
  // The state and token of a browser sign-in's answer: the callback address with both in its
  // fragment. False for any other address.
  static bool readBrowserCallback(const std::string& url, std::string* state, std::string* token);
  static QUrl logoutURL(const std::string& accessToken);
  // Whether a navigation goes to the redirect address (scheme, host, port and path).
  static bool isRedirectURL(const QUrl& url);
  // The token in the fragment of a redirect: the value of the first "access_token=value"
  // item with exactly one "="; the fragment is split before anything is decoded.
  static std::optional<std::string> accessTokenFromRedirect(const QUrl& url);
};

} // namespace sharing
