#pragma once

#include "web/OAuthCallback.h"

#include <functional>
#include <optional>
#include <string>

namespace sharing {

// The browser half of an OAuth sign-in: the service's authorisation page opens in the user's
// browser, and a callback address counts only while the sign-in waits for one, and only for
// its own request token (any other address could make a panel exchange a stranger's token).
class BrowserSignIn {
public:
  // Reads a callback address for its request token and verifier, as the service's client does.
  using CallbackReader =
      std::function<bool(const std::string& url, std::string* requestToken, std::string* verifier)>;

  explicit BrowserSignIn(CallbackReader reader) : reader_(std::move(reader)) {}

  // Opens the authorisation page for `requestToken` and waits for its callback; false when no
  // browser could open the page.
  bool open(const std::string& requestToken, const std::string& authorizationURL);
  // The token and verifier of a callback that answers the sign-in in progress, which then
  // waits no more; nothing for any other address.
  std::optional<web::OAuthCallback> answer(const std::string& url);
  // Forgets the sign-in in progress.
  void reset();
  bool isAwaitingCallback() const { return awaitingCallback_; }

private:
  CallbackReader reader_;
  std::string requestToken_;
  bool awaitingCallback_ = false;
};

} // namespace sharing
