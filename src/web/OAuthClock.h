#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace web {

// Where OAuth signing gets its timestamps, nonces and pseudo-random numbers; tests put
// fixed sources in their place.
class OAuthClock {
public:
  // Seconds since 1970-01-01 00:00 UTC, in decimal.
  static std::string timestamp();
  // A new UUID text.
  static std::string nonce();
  // A pseudo-random integer from 0 to 2^31 - 1.
  static uint32_t randomInteger();

  struct Sources {
    std::function<int64_t()> secondsSince1970;
    std::function<std::string()> nonce;
    std::function<uint32_t()> randomInteger;
  };
  // Sources left empty keep the real ones; resetForTesting() restores them all.
  static void setForTesting(Sources sources);
  static void resetForTesting() { setForTesting({}); }
};

} // namespace web
