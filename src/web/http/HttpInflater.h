#pragma once

#include "web/http/HttpResponseParser.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace web {

// Inflates a gzip, zlib or bare deflate body (the wrapper is detected). Bodies come from servers:
// the output is capped, so a small body that would inflate to gigabytes stops at the cap.
class HttpInflater {
public:
  // The same cap as for a plain body: what the caller receives is capped, not what came.
  static constexpr int64_t kMaxInflatedBytes = HttpResponseParser::kMaxBodyBytes;

  enum class Outcome { Inflated, Corrupt, TooLarge };
  struct Result {
    Outcome outcome = Outcome::Corrupt;
    QByteArray data;
  };

  // Empty input is returned unchanged.
  static Result inflate(const QByteArray& compressed, int64_t maxOutput = kMaxInflatedBytes);

private:
  static Result inflateWithWindow(const QByteArray& compressed, int64_t maxOutput, int windowBits);
};

} // namespace web
