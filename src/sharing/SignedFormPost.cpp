#include "sharing/SignedFormPost.h"

#include "web/OAMutableURLRequest.h"

namespace sharing {

std::shared_ptr<web::ASIHTTPRequest>
signedFormPost(const QUrl& url, const web::OAConsumer& consumer,
               const std::optional<web::OAToken>& token,
               const std::vector<web::OARequestParameter>& parameters) {
  web::OAMutableURLRequest signer(url, consumer, token);
  signer.setHTTPMethod("POST");
  signer.setParameters(parameters);
  signer.prepare();
  auto request = web::ASIHTTPRequest::requestWithURL(url);
  request->setRequestMethod("POST");
  request->addRequestHeader("Authorization",
                            signer.valueForHTTPHeaderField("Authorization").value_or(""));
  request->addRequestHeader("Content-Type", "application/x-www-form-urlencoded");
  request->setPostBody(QByteArray::fromStdString(signer.HTTPBody()));
  return request;
}

} // namespace sharing
