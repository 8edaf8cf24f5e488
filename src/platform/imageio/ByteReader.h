#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace imageio {

// Bounds-checked reading of a byte range in either byte order. Every read past the
// end fails (answers false or 0) and marks the reader as failed, so a parser can
// run a series of reads and check `ok()` once.
class ByteReader {
public:
  ByteReader(const uint8_t* data, size_t size, bool bigEndian)
      : data_(data), size_(size), bigEndian_(bigEndian) {}

  size_t size() const { return size_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
  bool ok() const { return ok_; }

  bool seek(size_t position) {
    if (position > size_) return fail();
    pos_ = position;
    return true;
  }
  bool skip(size_t count) {
    if (count > remaining()) return fail();
    pos_ += count;
    return true;
  }
  // A pointer to the next `count` bytes, advancing past them; nullptr when short.
  const uint8_t* take(size_t count) {
    if (count > remaining()) {
      fail();
      return nullptr;
    }
    const uint8_t* p = data_ + pos_;
    pos_ += count;
    return p;
  }
  uint8_t u8() {
    const uint8_t* p = take(1);
    return p ? p[0] : 0;
  }
  uint16_t u16() {
    const uint8_t* p = take(2);
    if (!p) return 0;
    return bigEndian_ ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
  }
  uint32_t u32() {
    const uint8_t* p = take(4);
    if (!p) return 0;
    return bigEndian_ ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                      : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  int32_t s32() { return int32_t(u32()); }
  bool matches(const char* text) {
    const size_t n = std::strlen(text);
    const uint8_t* p = take(n);
    return p && std::memcmp(p, text, n) == 0;
  }

private:
  bool fail() {
    ok_ = false;
    pos_ = size_;
    return false;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool bigEndian_;
  bool ok_ = true;
};

} // namespace imageio
