#pragma once

#include "web/http/HttpCredentials.h"
#include "web/http/HttpResponseHead.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace web {

// What a server (401) or proxy (407) asked for, and how to answer it. Basic and Digest
// (MD5, MD5-sess; qop "auth" or none) are answered; NTLM and Negotiate are recognised
// and reported as unsupported. The strongest supported challenge offered is taken.
class HttpAuthentication {
public:
  static std::shared_ptr<HttpAuthentication> createFromResponse(const HttpResponseHead& head,
                                                                bool proxy);

  std::string scheme() const;
  std::optional<std::string> realm() const;
  bool isSupported() const;
  bool requiresUserNameAndPassword() const;
  bool requiresAccountDomain() const;

  // A challenge that came after credentials were answered with this object: it stays valid
  // only for a Digest nonce the server called stale (the nonce is taken over). Otherwise
  // it is invalid and the credentials were wrong.
  void updateFromResponse(const HttpResponseHead& head, bool proxy);
  // The challenge in `head` is for a realm other than the one this object answers: the
  // credentials were not refused, they were meant for another protection space.
  bool isForAnotherRealm(const HttpResponseHead& head, bool proxy) const;
  bool isValid() const;
  bool credentialsWereRejected() const;

  // The "Authorization" (or "Proxy-Authorization") value for a request; nothing when the
  // credentials cannot be used (unsupported scheme, Digest without a nonce).
  std::optional<std::string> authorizationValue(const HttpCredentials& credentials,
                                                const std::string& method,
                                                const std::string& requestUri);

private:
  struct Challenge {
    std::string scheme;
    std::string realm;
    bool hasRealm = false;
    std::string nonce;
    std::string opaque;
    std::string algorithm;
    bool qopAuth = false;
    bool qopOffered = false;
    bool stale = false;
  };
  static std::optional<Challenge> strongest(const HttpResponseHead& head, bool proxy);
  std::optional<std::string> digestValue(const HttpCredentials& credentials,
                                         const std::string& method, const std::string& uri);

  mutable std::mutex mutex_;
  Challenge challenge_;
  bool applied_ = false;
  bool valid_ = true;
  bool rejected_ = false;
  unsigned nonceCount_ = 0;
};

} // namespace web
