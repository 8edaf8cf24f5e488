#include "platform/foundation/Uuid.h"

#include <array>
#include <cstdint>
#include <random>

namespace foundation {

namespace {

std::mt19937_64& generator() {
  // One per thread: no lock, and never shared with anyone else's random numbers.
  thread_local std::mt19937_64 engine = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(),
                       device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  return engine;
}

} // namespace

std::string newUuidString() {
  std::array<uint8_t, 16> bytes;
  const uint64_t high = generator()(), low = generator()();
  for (int i = 0; i < 8; ++i) {
    bytes[i] = uint8_t(high >> (8 * i));
    bytes[8 + i] = uint8_t(low >> (8 * i));
  }
  bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40); // version 4: random
  bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant

  static constexpr char hex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += hex[bytes[i] >> 4];
    text += hex[bytes[i] & 0x0F];
  }
  return text;
}

} // namespace foundation
