/*
 * Builds a POST that is ready to start but does not start it. The body sent is the very text
 * signRequest returned, because the signature covers its parameters.
 */
#include "sharing/SignedFormPost.h"

#include "sharing/SignedRequest.h"

namespace sharing {

std::shared_ptr<web::ASIHTTPRequest>
signedFormPost(const QUrl& url, const web::OAConsumer& consumer,
               const std::optional<web::OAToken>& token,
               const std::vector<web::OARequestParameter>& parameters) {
  const SignedRequest signature = signRequest("POST", url, consumer, token, parameters);
  auto request = web::ASIHTTPRequest::requestWithURL(url);
  request->setRequestMethod("POST");
  request->addRequestHeader("Authorization", signature.authorization);
  // OAuth 1.0a counts body parameters in the signature only for this content type, so the two
  // belong together.
  request->addRequestHeader("Content-Type", "application/x-www-form-urlencoded");
  request->setPostBody(QByteArray::fromStdString(signature.formBody));
  return request;
}

} // namespace sharing
