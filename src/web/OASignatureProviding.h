#pragma once

#include <string>

namespace web {

// A signature method of OAuth 1.0.
class OASignatureProviding {
public:
  virtual ~OASignatureProviding() = default;
  // The value of "oauth_signature_method".
  virtual std::string name() const = 0;
  virtual std::string signClearText(const std::string& text, const std::string& secret) const = 0;
};

} // namespace web
