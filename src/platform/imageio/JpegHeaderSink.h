#pragma once

#include "platform/foundation/Error.h"
#include "platform/imageio/ImageWriter.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace imageio {

// Passes a JPEG file on to `sink` as it is written, except that its header (every byte up
// to the end of the first scan header) is held until whole and goes through `rewrite`
// first.
class JpegHeaderSink {
public:
  using ByteSink = std::function<bool(const uint8_t* bytes, size_t count)>;

  JpegHeaderSink(HeaderRewrite rewrite, ByteSink sink)
      : rewrite_(std::move(rewrite)), sink_(std::move(sink)) {}

  // False when the sink refuses the bytes or the rewrite fails (see `rewriteFailed`).
  bool write(const uint8_t* bytes, size_t count);
  // Once the file is written: false when its header never came whole.
  bool finish();
  // The rewrite's own error, where it failed.
  bool rewriteFailed() const { return rewriteFailed_; }
  const foundation::Error& rewriteError() const { return rewriteError_; }

private:
  // Where the held bytes' first scan header ends; 0 while they do not hold it whole.
  size_t headerEnd() const;

  HeaderRewrite rewrite_;
  ByteSink sink_;
  foundation::Data held_;
  bool passing_ = false;
  bool rewriteFailed_ = false;
  foundation::Error rewriteError_;
};

} // namespace imageio
