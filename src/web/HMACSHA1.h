#pragma once

#include <cstddef>
#include <cstdint>

namespace web {

// HMAC with SHA-1 (RFC 2104): writes the 20-byte digest of `text` under `key`.
void hmac_sha1(const uint8_t* text, size_t textLength, const uint8_t* key, size_t keyLength,
               uint8_t digest[20]);

} // namespace web
