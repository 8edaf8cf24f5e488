#pragma once

#include "web/OAConsumer.h"
#include "web/OAHMAC_SHA1SignatureProvider.h"
#include "web/OAToken.h"

#include <optional>
#include <string>

namespace web {

// An OAuth Echo credential: the "Authorization" value that a third party presents to the
// verification address on the user's behalf. Each generateRequestHeaders() makes a fresh
// timestamp and nonce.
class OARequestHeader {
public:
  OARequestHeader(std::string provider, std::optional<std::string> method, OAConsumer consumer,
                  OAToken token, std::string realm);

  // The complete header value (no header is set anywhere).
  std::string generateRequestHeaders();

  const std::optional<std::string>& method() const { return method_; }
  const std::string& timestamp() const { return timestamp_; }
  const std::string& nonce() const { return nonce_; }
  const std::string& signature() const { return signature_; }

private:
  std::string provider_;
  std::optional<std::string> method_;
  OAConsumer consumer_;
  OAToken token_;
  std::string realm_;
  OAHMAC_SHA1SignatureProvider signatureProvider_;
  std::string timestamp_;
  std::string nonce_;
  std::string signature_;
};

} // namespace web
