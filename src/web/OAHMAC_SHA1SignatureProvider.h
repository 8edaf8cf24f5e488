#pragma once

#include "web/OASignatureProviding.h"

namespace web {

// HMAC-SHA1 of the text under the secret, in Base64: always 28 characters.
class OAHMAC_SHA1SignatureProvider : public OASignatureProviding {
public:
  std::string name() const override { return "HMAC-SHA1"; }
  std::string signClearText(const std::string& text, const std::string& secret) const override;
};

} // namespace web
