/*
 * Buffers a JPEG stream until its first scan header is whole, sends the rewritten header and the
 * rest of the buffer to the sink, then passes later bytes straight through.
 */
#include "platform/imageio/JpegHeaderSink.h"

#include "platform/imageio/JpegMarkerWalker.h"

namespace imageio {

size_t JpegHeaderSink::headerEnd() const {
  JpegSegment scan;
  return JpegMarkerWalker::firstScanHeader(held_.data(), held_.size(), scan) ? scan.end() : 0;
}

bool JpegHeaderSink::write(const uint8_t* bytes, size_t count) {
  if (passing_) return sink_(bytes, count);
  held_.insert(held_.end(), bytes, bytes + count);
  const size_t end = headerEnd();
  if (end == 0) return true;
  foundation::Data header(held_.begin(), held_.begin() + long(end));
  if (!rewrite_(header, &rewriteError_)) {
    rewriteFailed_ = true;
    return false;
  }
  passing_ = true;
  // The rewrite may resize its copy, so `end` still indexes the untouched held bytes.
  const bool stored =
      sink_(header.data(), header.size()) && sink_(held_.data() + end, held_.size() - end);
  foundation::Data().swap(held_);
  return stored;
}

bool JpegHeaderSink::finish() {
  return passing_;
}

} // namespace imageio
