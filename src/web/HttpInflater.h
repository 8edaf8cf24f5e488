#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace web {

// Inflates a gzip or zlib body (the wrapper is detected). Bodies come from servers: the
// output is capped, so a small body that would inflate to gigabytes stops at the cap.
class HttpInflater {
public:
  static constexpr int64_t kMaxInflatedBytes = 64 * 1024 * 1024;

  enum class Outcome { Inflated, Corrupt, TooLarge };
  struct Result {
    Outcome outcome = Outcome::Corrupt;
    QByteArray data;
  };

  // Empty input is returned unchanged.
  static Result inflate(const QByteArray& compressed, int64_t maxOutput = kMaxInflatedBytes);
};

} // namespace web
