#include "platform/foundation/Uuid.h"

#include <array>
#include <cstdint>
#include <cerrno>
#include <random>
#include <sys/random.h>

namespace foundation {

namespace {

// Sixteen bytes from the system's random source: UUIDs also serve as nonces and names that
// must not be guessed, and the C library's rand()/random() streams that effects seed stay
// untouched.
std::array<uint8_t, 16> randomBytes() {
  std::array<uint8_t, 16> bytes{};
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n > 0) {
      filled += size_t(n);
    } else if (n < 0 && errno != EINTR) {
      // No system source (a very old kernel): fall back to the device's own generator.
      std::random_device device;
      for (size_t i = filled; i < bytes.size(); ++i)
        bytes[i] = uint8_t(device());
      break;
    }
  }
  return bytes;
}

} // namespace

std::string newUuidString() {
  std::array<uint8_t, 16> bytes = randomBytes();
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
