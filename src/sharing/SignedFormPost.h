#pragma once

#include "web/ASIHTTPRequest.h"
#include "web/OAConsumer.h"
#include "web/OARequestParameter.h"
#include "web/OAToken.h"

#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace sharing {

// A POST of `parameters` as a form, signed with OAuth 1.0a: the request-token and
// access-token steps of the services' sign-in.
std::shared_ptr<web::ASIHTTPRequest>
signedFormPost(const QUrl& url, const web::OAConsumer& consumer,
               const std::optional<web::OAToken>& token,
               const std::vector<web::OARequestParameter>& parameters);

} // namespace sharing
