#pragma once

#include "web/OAConsumer.h"
#include "web/OARequestParameter.h"
#include "web/OAToken.h"

#include <QUrl>

#include <optional>
#include <string>
#include <vector>

namespace sharing {

// A request signed with OAuth 1.0a, ready to be sent by whichever request class carries it.
struct SignedRequest {
  // The value of the "Authorization" header.
  std::string authorization;
  // The address to send to: a GET's parameters are in its query.
  QUrl url;
  // A POST's parameters as a form.
  std::string formBody;
};

// Signs a `method` request to `url` with `parameters` (none: only the OAuth values are
// signed) for `consumer` and `token`, in `realm` where the service names one.
SignedRequest signRequest(const std::string& method, const QUrl& url,
                          const web::OAConsumer& consumer, const std::optional<web::OAToken>& token,
                          const std::vector<web::OARequestParameter>& parameters = {},
                          const std::string& realm = {});

} // namespace sharing
