#include "web/http/HttpInflater.h"

#include <zlib.h>

#include <algorithm>

namespace web {

namespace {
// 15 window bits plus 32: a zlib or a gzip header is recognised by itself; negative: none.
constexpr int kWrappedWindowBits = 15 + 32;
constexpr int kRawWindowBits = -15;
} // namespace

HttpInflater::Result HttpInflater::inflate(const QByteArray& compressed, int64_t maxOutput) {
  if (compressed.isEmpty()) return {Outcome::Inflated, compressed};
  Result result = inflateWithWindow(compressed, maxOutput, kWrappedWindowBits);
  // Servers that say "deflate" often send the bare stream, without the zlib wrapper.
  if (result.outcome == Outcome::Corrupt) {
    Result raw = inflateWithWindow(compressed, maxOutput, kRawWindowBits);
    if (raw.outcome != Outcome::Corrupt) return raw;
  }
  return result;
}

HttpInflater::Result HttpInflater::inflateWithWindow(const QByteArray& compressed,
                                                     int64_t maxOutput, int windowBits) {
  z_stream stream{};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
  stream.avail_in = uInt(compressed.size());
  if (inflateInit2(&stream, windowBits) != Z_OK) return {};

  const int64_t half = std::max<int64_t>(compressed.size() / 2, 1);
  QByteArray out;
  out.resize(qsizetype(std::min<int64_t>(compressed.size() + half, maxOutput + 1)));
  int64_t produced = 0;
  int status = Z_OK;
  Outcome outcome = Outcome::Corrupt;
  for (;;) {
    if (produced >= out.size()) {
      if (produced > maxOutput) {
        outcome = Outcome::TooLarge;
        break;
      }
      out.resize(qsizetype(std::min<int64_t>(out.size() + half, maxOutput + 1)));
    }
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    stream.avail_out = uInt(out.size() - produced);
    status = ::inflate(&stream, Z_SYNC_FLUSH);
    produced = int64_t(stream.total_out);
    if (produced > maxOutput) {
      outcome = Outcome::TooLarge;
      break;
    }
    if (status == Z_STREAM_END) {
      outcome = Outcome::Inflated;
      break;
    }
    // Out of input without the end of the stream: the body was cut short.
    if (status != Z_OK || (stream.avail_in == 0 && stream.avail_out != 0)) break;
  }
  if (inflateEnd(&stream) != Z_OK && outcome == Outcome::Inflated) outcome = Outcome::Corrupt;
  if (outcome != Outcome::Inflated) return {outcome, {}};
  out.truncate(qsizetype(produced));
  return {Outcome::Inflated, out};
}

} // namespace web
