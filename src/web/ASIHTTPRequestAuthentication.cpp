// Authentication challenges of servers (401) and proxies (407) for ASIHTTPRequest.
#include "web/ASIHTTPRequest.h"

#include "web/http/HttpCredentialStore.h"

#include <mutex>

namespace web {

using Lock = std::lock_guard<foundation::RecursiveLock>;

namespace {

// Lets one request at a time look for and apply credentials.
foundation::RecursiveLock& delegateAuthenticationLock() {
  // Allocated on first use and not deleted, so no static destructor can take the lock away from a
  // request thread that still runs at program exit.
  static foundation::RecursiveLock* lock = new foundation::RecursiveLock;
  return *lock;
}

// A server that keeps challenging (a stale nonce every time) is given up on.
constexpr unsigned kMaxCredentialAttempts = 5;

} // namespace

// Routes on authenticationNeeded_, which readResponseHeaders sets from the status: 407 goes to the
// proxy side, 401 to the server side.
void ASIHTTPRequest::attemptToApplyCredentialsAndResume() {
  if (authenticationNeeded_ == ProxyAuthenticationNeeded) {
    attemptToApplyProxyCredentialsAndResume();
    return;
  }
  answerChallenge(false);
}

void ASIHTTPRequest::attemptToApplyProxyCredentialsAndResume() {
  answerChallenge(true);
}

void ASIHTTPRequest::failChallenge(int code, bool proxy) {
  cancelLoad();
  // The user fixes a proxy's sign-in elsewhere than a service's: say which one asked.
  if (code == AuthenticationErrorType)
    failWithError(makeError(AuthenticationErrorType,
                            proxy ? "The proxy server asks for a user name and password"
                                  : "Authentication needed"));
  else
    failWithError(makeError(InternalErrorWhileApplyingCredentialsType,
                            proxy ? "Failed to apply proxy credentials to request"
                                  : "Failed to apply credentials to request"));
}

// Answers one challenge. The references below pick the proxy's or the server's set of fields, so
// one body serves both sides. It works from the response head of the exchange just finished;
// startRequest clears that head, so a restart has to be the last step.
void ASIHTTPRequest::answerChallenge(bool proxy) {
  Lock lock(cancelledLock_);
  if (error_ || cancelled_) return;
  auto& authentication = proxy ? proxyAuthentication_ : requestAuthentication_;
  auto& scheme = proxy ? proxyAuthenticationScheme_ : authenticationScheme_;
  auto& realm = proxy ? proxyAuthenticationRealm_ : authenticationRealm_;
  auto& credentials = proxy ? proxyCredentials_ : requestCredentials_;
  const unsigned attempts = proxy ? proxyAuthenticationRetryCount_ : authenticationRetryCount_;

  if (!responseHead_) return failChallenge(AuthenticationErrorType, proxy);
  if (authentication && authentication->isForAnotherRealm(*responseHead_, proxy)) {
    // Credentials of one realm sent to another: a fresh challenge, and the stored ones
    // stay for their own realm.
    authentication.reset();
    credentials.reset();
  }
  // The object is kept from one attempt to the next: a first challenge creates it and a repeated
  // one updates it, so that credentialsWereRejected below can speak about the credentials just
  // sent.
  if (!authentication) {
    authentication = HttpAuthentication::createFromResponse(*responseHead_, proxy);
    if (!authentication) {
      cancelLoad();
      failWithError(makeError(InternalErrorWhileApplyingCredentialsType,
                              "Failed to get authentication object from response headers"));
      return;
    }
    scheme = authentication->scheme();
  } else {
    authentication->updateFromResponse(*responseHead_, proxy);
  }
  // Schemes we cannot answer, and challenges that want no user name and password, end
  // here with the challenge's failure rather than waiting for ever.
  if (!authentication->isSupported() || !authentication->requiresUserNameAndPassword() ||
      attempts >= kMaxCredentialAttempts)
    return failChallenge(AuthenticationErrorType, proxy);
  // Set before the lookups below, because findSessionCredentials passes the server's realm to the
  // store.
  realm = authentication->requiresAccountDomain() ? std::nullopt : authentication->realm();

  if (authentication->isValid()) {
    cancelLoad();
    // Credentials of an earlier attempt are tried again before any lookup. applyCredentials raises
    // the retry count on each call, so once the count reaches 5 the check above ends the exchange.
    if (credentials) {
      if (applyCredentials(credentials, proxy)) return startRequest();
      return failChallenge(InternalErrorWhileApplyingCredentialsType, proxy);
    }
    // Taken while cancelledLock_ is already held. Code that needs both must keep this order, or
    // two threads can deadlock.
    std::lock_guard authLock(delegateAuthenticationLock());
    if (error_ || cancelled_) return;
    // Stored credentials go first. If no header can be made from them, applyCredentials returns
    // false and the request's own are tried.
    if (auto stored = findSessionCredentials(proxy); stored && applyCredentials(stored, proxy))
      return startRequest();
    auto found = findCredentials(proxy);
    if (!found) return failChallenge(AuthenticationErrorType, proxy);
    if (applyCredentials(found, proxy)) return startRequest();
    return failChallenge(InternalErrorWhileApplyingCredentialsType, proxy);
  }

  const bool rejected = authentication->credentialsWereRejected();
  authentication.reset();
  if (rejected) {
    std::lock_guard authLock(delegateAuthenticationLock());
    // Rejected credentials must leave the store as well, or the lookup below could return them
    // again and other requests would go on using them.
    if (credentials) {
      if (proxy)
        HttpCredentialStore::shared().removeProxyAuthenticationCredentials(credentials);
      else
        HttpCredentialStore::shared().removeAuthenticationCredentials(credentials);
      credentials.reset();
    }
    if (error_ || cancelled_) return;
    // Another request may have stored different credentials in the meantime. The old
    // authentication object was reset above, so a new one is built from the same response head
    // before they are applied.
    if (auto stored = findSessionCredentials(proxy)) {
      authentication = HttpAuthentication::createFromResponse(*responseHead_, proxy);
      cancelLoad();
      if (authentication && applyCredentials(stored, proxy)) return startRequest();
    }
    lastActivityTime_ = 0.0;
  }
  failChallenge(AuthenticationErrorType, proxy);
}

// True means the header is set and the caller can restart. The count goes up before the checks, so
// a failed try uses up an attempt too.
bool ASIHTTPRequest::applyCredentials(const HttpCredentialsRef& credentials, bool proxy) {
  auto& authentication = proxy ? proxyAuthentication_ : requestAuthentication_;
  (proxy ? proxyAuthenticationRetryCount_ : authenticationRetryCount_) += 1;
  if (!credentials || !authentication || !request_) return false;
  auto& store = HttpCredentialStore::shared();
  // Schemes such as Digest hash the method and the target, so both must match what the other side
  // sees. An https request through a proxy is a CONNECT to the authority; plain http through a
  // proxy names the full URL without its user and password; a server gets the origin form, such as
  // "/a?b=1".
  const bool tunnel = proxy && url_.scheme().toLower() == "https";
  const std::string method = tunnel ? "CONNECT" : request_->method();
  const std::string target =
      tunnel  ? request_->authority()
      : proxy ? url_.adjusted(QUrl::RemoveUserInfo).toString(QUrl::FullyEncoded).toStdString()
              : request_->originForm();
  auto value = authentication->authorizationValue(*credentials, method, target);
  if (!value || !request_->setHeader(proxy ? "Proxy-Authorization" : "Authorization", *value)) {
    if (proxy)
      store.removeProxyAuthenticationCredentials(credentials);
    else
      store.removeAuthenticationCredentials(credentials);
    return false;
  }
  // Stored before the other side has judged them; answerChallenge removes them again on rejection.
  // The two records order their fields differently: authentication comes first for a proxy and
  // last for a server.
  if (useSessionPersistence_) {
    if (proxy)
      store.storeProxyAuthenticationCredentials(
          {authentication, credentials, proxyHost_, proxyPort_, proxyAuthenticationScheme_});
    else
      store.storeAuthenticationCredentials(
          {credentials, url_, authenticationScheme_, authenticationRealm_, authentication});
  }
  (proxy ? proxyCredentials_ : requestCredentials_) = credentials;
  return true;
}

HttpCredentialsRef ASIHTTPRequest::findSessionCredentials(bool proxy) {
  auto& store = HttpCredentialStore::shared();
  if (proxy) {
    auto record = store.findProxyCredentials(proxyHost_, proxyPort_);
    return record ? record->credentials : nullptr;
  }
  auto record = store.findServerCredentials(url_, responseStatusCode_, authenticationRealm_);
  return record ? record->credentials : nullptr;
}

HttpCredentialsRef ASIHTTPRequest::findCredentials(bool proxy) {
  auto& authentication = proxy ? proxyAuthentication_ : requestAuthentication_;
  std::string user, pass;
  bool found = false;
  if (!proxy) {
    // A null and an empty QString compare equal, so a URL with a user name but no password falls
    // through to username_ and password_.
    if (!url_.userName().isEmpty() && url_.password(QUrl::FullyDecoded) != QString()) {
      user = url_.userName(QUrl::FullyDecoded).toStdString();
      pass = url_.password(QUrl::FullyDecoded).toStdString();
      found = true;
    } else if (!username_.empty() && !password_.empty()) {
      user = username_;
      pass = password_;
      found = true;
    }
  } else {
    if (!proxyUsername_.empty() && !proxyPassword_.empty()) {
      user = proxyUsername_;
      pass = proxyPassword_;
      found = true;
    } else if (proxy_ && !proxy_->user().isEmpty()) {
      // The proxy URL's own user and password stand in for the system's saved ones.
      user = proxy_->user().toStdString();
      // Unlike the pair above, this one is accepted with an empty password.
      pass = proxy_->password().toStdString();
      found = true;
    }
  }
  if (!found) return nullptr;
  auto credentials = std::make_shared<HttpCredentials>();
  credentials->username = user;
  credentials->password = pass;
  if (authentication && authentication->requiresAccountDomain())
    credentials->domain = proxy ? proxyDomain_ : domain_;
  return credentials;
}

} // namespace web
