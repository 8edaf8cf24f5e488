/*
 * Remembers credentials for servers and proxies in two separate lists and finds them again for
 * later requests. Lookups scan from the oldest record and return a copy, so the result stays
 * usable after the lock is released, though the objects it points to are shared. The lock is
 * recursive because the store methods call the remove methods while holding it.
 */
#include "web/http/HttpCredentialStore.h"

#include <algorithm>
#include <mutex>

namespace web {

HttpCredentialStore& HttpCredentialStore::shared() {
  static HttpCredentialStore* store = new HttpCredentialStore;
  return *store;
}

void HttpCredentialStore::storeAuthenticationCredentials(HttpServerCredentialRecord record) {
  std::lock_guard lock(lock_);
  // Must come before the move below, which empties record.credentials. The new record goes to the
  // end, so it also loses the place of the one it replaces.
  removeAuthenticationCredentials(record.credentials);
  server_.push_back(std::move(record));
}

void HttpCredentialStore::storeProxyAuthenticationCredentials(HttpProxyCredentialRecord record) {
  std::lock_guard lock(lock_);
  removeProxyAuthenticationCredentials(record.credentials);
  proxy_.push_back(std::move(record));
}

void HttpCredentialStore::removeAuthenticationCredentials(const HttpCredentialsRef& credentials) {
  std::lock_guard lock(lock_);
  // Compares the pointers, not the user names and passwords.
  auto it = std::find_if(server_.begin(), server_.end(),
                         [&](const auto& r) { return r.credentials == credentials; });
  if (it != server_.end()) server_.erase(it);
}

void HttpCredentialStore::removeProxyAuthenticationCredentials(
    const HttpCredentialsRef& credentials) {
  std::lock_guard lock(lock_);
  auto it = std::find_if(proxy_.begin(), proxy_.end(),
                         [&](const auto& r) { return r.credentials == credentials; });
  if (it != proxy_.end()) proxy_.erase(it);
}

namespace {

// Where a server's challenge reaches: at and below the folder of the address it came for.
bool isWithinProtectionSpace(const QUrl& challenged, const QUrl& url) {
  const QString path = challenged.path();
  // "/docs/a.html" gives the folder "/docs/", which covers "/docs/b/c" but not "/docs2". Without
  // any slash lastIndexOf() returns -1, the folder is empty and "/" stands in for it.
  const QString folder = path.left(path.lastIndexOf('/') + 1);
  return url.path().startsWith(folder.isEmpty() ? QStringLiteral("/") : folder);
}

} // namespace

std::optional<HttpServerCredentialRecord>
HttpCredentialStore::findServerCredentials(const QUrl& url, int responseStatus,
                                           const std::optional<std::string>& realm) {
  std::lock_guard lock(lock_);
  auto realmFits = [&](const HttpServerCredentialRecord& r) {
    // Status 0 means that no response has come yet, so there is no realm to compare. A record
    // without a realm fits any challenge.
    return responseStatus == 0 || !r.authenticationRealm || r.authenticationRealm == realm;
  };
  // A separate pass, so that an exact URL wins even over an older record for the same host.
  for (const auto& record : server_)
    if (record.url == url && realmFits(record)) return record;
  for (const auto& record : server_) {
    // port() is -1 when the URL names none, so an explicit default port does not equal an omitted
    // one.
    const bool samePort = record.url.port() == url.port();
    // Before any challenge the realm is unknown: credentials of a realm go only where that
    // realm's challenge reaches, not to every path of the host.
    const bool beforeChallenge = responseStatus == 0 && record.authenticationRealm;
    if (record.url.host() == url.host() && samePort && record.url.scheme() == url.scheme() &&
        realmFits(record) && (!beforeChallenge || isWithinProtectionSpace(record.url, url)))
      return record;
  }
  return std::nullopt;
}

std::optional<HttpProxyCredentialRecord>
HttpCredentialStore::findProxyCredentials(const std::string& host, int port) {
  std::lock_guard lock(lock_);
  // The host is compared exactly, including its case.
  for (const auto& record : proxy_)
    if (record.host == host && record.port == port) return record;
  return std::nullopt;
}

size_t HttpCredentialStore::serverRecordCount() {
  std::lock_guard lock(lock_);
  return server_.size();
}

void HttpCredentialStore::removeAllForTesting() {
  std::lock_guard lock(lock_);
  server_.clear();
  proxy_.clear();
}

} // namespace web
