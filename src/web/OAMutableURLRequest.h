#pragma once

#include "web/NSMutableURLRequest.h"
#include "web/OAConsumer.h"
#include "web/OASignatureProviding.h"
#include "web/OAToken.h"

#include <memory>
#include <optional>
#include <string>

namespace web {

// A request that signs itself with OAuth 1.0: prepare() sets its "Authorization" header
// from its method, address, form parameters, consumer and token, with the timestamp and
// nonce of its creation. Extra protocol values (xAuth, verifier) go in as POST parameters,
// so they are signed and sent in the body, never in the header.
class OAMutableURLRequest : public NSMutableURLRequest {
public:
  OAMutableURLRequest(QUrl url, OAConsumer consumer, std::optional<OAToken> token = {},
                      std::string realm = {},
                      std::unique_ptr<OASignatureProviding> signatureProvider = nullptr);

  // Signs the request as it stands; may be called again after changes.
  void prepare() override;

  const OAConsumer& consumer() const { return consumer_; }
  const OAToken& token() const { return token_; }
  const std::string& realm() const { return realm_; }
  const std::string& timestamp() const { return timestamp_; }
  const std::string& nonce() const { return nonce_; }
  const std::string& signature() const { return signature_; }

  // What prepare() signs.
  std::string signatureBaseString() const;

private:
  OAConsumer consumer_; // a copy: the request never outlives what it signs with
  OAToken token_;
  std::string realm_;
  std::unique_ptr<OASignatureProviding> signatureProvider_;
  std::string timestamp_;
  std::string nonce_;
  std::string signature_;
};

} // namespace web
