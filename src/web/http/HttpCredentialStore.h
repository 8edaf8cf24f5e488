#pragma once

#include "platform/foundation/RecursiveLock.h"
#include "web/http/HttpAuthentication.h"
#include "web/http/HttpCredentials.h"

#include <QUrl>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace web {

// Credentials a server accepted during this run, applied to later requests to the same
// place before it asks again.
struct HttpServerCredentialRecord {
  HttpCredentialsRef credentials;
  QUrl url;
  std::string authenticationScheme;
  std::optional<std::string> authenticationRealm;
  std::shared_ptr<HttpAuthentication> authentication;
};

struct HttpProxyCredentialRecord {
  std::shared_ptr<HttpAuthentication> authentication;
  HttpCredentialsRef credentials;
  std::string host;
  int port = 0;
  std::string authenticationScheme;
};

// The two session stores every request shares, in memory for the life of the process.
// One recursive lock guards both.
class HttpCredentialStore {
public:
  static HttpCredentialStore& shared();

  // Removes the record holding the same credentials object, then appends this one.
  void storeAuthenticationCredentials(HttpServerCredentialRecord record);
  void storeProxyAuthenticationCredentials(HttpProxyCredentialRecord record);
  // Removes the first record holding that very object.
  void removeAuthenticationCredentials(const HttpCredentialsRef& credentials);
  void removeProxyAuthenticationCredentials(const HttpCredentialsRef& credentials);

  // The record for a request to `url`: first one stored for exactly that URL, then one
  // for the same scheme, host and port. Once a response came (`responseStatus` not 0) a
  // record naming another realm than `realm` does not fit.
  std::optional<HttpServerCredentialRecord>
  findServerCredentials(const QUrl& url, int responseStatus,
                        const std::optional<std::string>& realm);
  std::optional<HttpProxyCredentialRecord> findProxyCredentials(const std::string& host, int port);

  size_t serverRecordCount();
  void removeAllForTesting();

private:
  foundation::RecursiveLock lock_;
  std::vector<HttpServerCredentialRecord> server_;
  std::vector<HttpProxyCredentialRecord> proxy_;
};

} // namespace web
