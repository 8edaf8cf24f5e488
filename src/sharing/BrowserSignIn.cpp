/*
 * Keeps one sign-in at a time: open() records the token and starts the wait, and answer() ends it
 * on the first matching callback, so the same address repeated gives nothing.
 */
#include "sharing/BrowserSignIn.h"

#include "sharing/URLEventForwarder.h"

#include "app/QVWorkspace.h"

namespace sharing {

bool BrowserSignIn::open(const std::string& requestToken, const std::string& authorizationURL) {
  requestToken_ = requestToken;
  awaitingCallback_ = true;
  // The browser's callback must come to this copy of the program.
  URLEventForwarder::shared().claim();
  return app::QVWorkspace::openURL(authorizationURL);
}

std::optional<web::OAuthCallback> BrowserSignIn::answer(const std::string& url) {
  web::OAuthCallback callback;
  // A foreign token leaves the wait running, so the right callback can still follow.
  if (!awaitingCallback_ || !reader_(url, &callback.requestToken, &callback.verifier) ||
      callback.requestToken != requestToken_)
    return std::nullopt;
  awaitingCallback_ = false;
  return callback;
}

void BrowserSignIn::reset() {
  requestToken_.clear();
  awaitingCallback_ = false;
}

} // namespace sharing
