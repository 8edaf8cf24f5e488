/*
 * Presents one continuous file made of two ranges: bytes below diskSize_ are on disk, and those
 * from diskSize_ on sit in tail_. Reads and writes share position_ and are split at that boundary,
 * so a patch to older bytes goes straight to disk while appended bytes wait in memory. Flushing
 * writes the tail and moves the boundary past it. Call close() to get the held bytes written,
 * since the destructor just closes the descriptor.
 */
#include "platform/imageio/BufferedTiffFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imageio {
namespace {

// pwrite may store fewer bytes than asked, so the loop goes on from where it stopped.
bool writeAll(int fd, const uint8_t* bytes, uint64_t count, uint64_t offset) {
  while (count > 0) {
    const ssize_t written = ::pwrite(fd, bytes, size_t(count), off_t(offset));
    if (written <= 0) return false;
    bytes += written, count -= uint64_t(written), offset += uint64_t(written);
  }
  return true;
}

} // namespace

std::unique_ptr<BufferedTiffFile> BufferedTiffFile::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<BufferedTiffFile>(new BufferedTiffFile(fd, uint64_t(status.st_size)));
}

BufferedTiffFile::~BufferedTiffFile() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t BufferedTiffFile::read(void* buffer, uint64_t count) {
  auto* to = static_cast<uint8_t*>(buffer);
  uint64_t done = 0;
  if (position_ < diskSize_) {
    // With 100 bytes on disk, reading 30 at position 90 takes 10 here and up to 20 from the tail.
    const uint64_t fromDisk = std::min(count, diskSize_ - position_);
    const ssize_t got = ::pread(fd_, to, size_t(fromDisk), off_t(position_));
    if (got < 0) return -1;
    done = uint64_t(got);
    if (done < fromDisk) {
      position_ += done;
      return int64_t(done);
    }
  }
  const uint64_t at = position_ + done;
  if (done < count && at >= diskSize_ && at - diskSize_ < tail_.size()) {
    const uint64_t fromTail = std::min(count - done, tail_.size() - (at - diskSize_));
    std::memcpy(to + done, tail_.data() + (at - diskSize_), size_t(fromTail));
    done += fromTail;
  }
  position_ += done;
  return int64_t(done);
}

int64_t BufferedTiffFile::write(const void* buffer, uint64_t count) {
  const auto* from = static_cast<const uint8_t*>(buffer);
  uint64_t done = 0;
  if (position_ < diskSize_) {
    done = std::min(count, diskSize_ - position_);
    if (!writeAll(fd_, from, done, position_)) {
      failed_ = true;
      return -1;
    }
  }
  if (done < count) {
    // Offset within the tail: writing 30 bytes at 90 with 100 on disk gives at = 90 + 10 - 100 = 0
    // and end = 20.
    const size_t at = size_t(position_ + done - diskSize_);
    const size_t end = at + size_t(count - done);
    if (end > tail_.size()) tail_.resize(end); // a gap, if any, reads as zeros
    std::memcpy(tail_.data() + at, from + done, size_t(count - done));
  }
  position_ += count;
  if (tail_.size() >= kTailBytes && !flushTail()) return -1;
  return int64_t(count);
}

uint64_t BufferedTiffFile::seek(int64_t offset, int whence) {
  // SEEK_END counts from the end of the tail, not of the disk part.
  const uint64_t base = whence == SEEK_CUR ? position_ : whence == SEEK_END ? size() : 0;
  position_ = uint64_t(int64_t(base) + offset);
  return position_;
}

bool BufferedTiffFile::flushTail() {
  // failed_ is not reset, so one failed write makes each later flush and close() report false.
  if (!tail_.empty() && !writeAll(fd_, tail_.data(), tail_.size(), diskSize_)) failed_ = true;
  diskSize_ += tail_.size();
  tail_.clear();
  return !failed_;
}

bool BufferedTiffFile::close() {
  const bool flushed = flushTail();
  const bool closed = ::close(fd_) == 0;
  // Keeps the destructor from closing the descriptor a second time.
  fd_ = -1;
  return flushed && closed;
}

} // namespace imageio
