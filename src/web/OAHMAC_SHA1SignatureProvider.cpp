/*
 * Signs a text with HMAC-SHA1 and returns the digest in Base64, or an empty string if the encoding
 * fails.
 */
#include "web/OAHMAC_SHA1SignatureProvider.h"

#include "platform/foundation/Base64.h"
#include "web/HMACSHA1.h"

namespace web {

std::string OAHMAC_SHA1SignatureProvider::signClearText(const std::string& text,
                                                        const std::string& secret) const {
  uint8_t digest[20];
  hmac_sha1(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
            reinterpret_cast<const uint8_t*>(secret.data()), secret.size(), digest);
  // 20 bytes make 7 groups of 4, or 28 characters, which fit in 32.
  char encoded[32];
  size_t size = sizeof encoded;
  if (!foundation::Base64EncodeData(digest, sizeof digest, encoded, &size)) return {};
  return std::string(encoded, size);
}

} // namespace web
