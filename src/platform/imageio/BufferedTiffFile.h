#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace imageio {

// A file libtiff appends to, with what is added at its end held in memory and written a
// few megabytes at a time: libtiff writes each directory and its data in small pieces and
// patches the one before, which would otherwise cost several system calls a page.
class BufferedTiffFile {
public:
  // Opens an existing file for reading and writing; nullptr when it cannot be opened.
  static std::unique_ptr<BufferedTiffFile> open(const std::string& path);
  ~BufferedTiffFile();
  BufferedTiffFile(const BufferedTiffFile&) = delete;
  BufferedTiffFile& operator=(const BufferedTiffFile&) = delete;

  int64_t read(void* buffer, uint64_t count);
  int64_t write(const void* buffer, uint64_t count);
  uint64_t seek(int64_t offset, int whence);
  uint64_t size() const { return diskSize_ + tail_.size(); }
  // Writes what is held and closes the file; false when any write failed.
  bool close();

private:
  BufferedTiffFile(int fd, uint64_t diskSize) : fd_(fd), diskSize_(diskSize) {}
  bool flushTail();

  static constexpr size_t kTailBytes = size_t(4) << 20;
  int fd_ = -1;
  uint64_t diskSize_ = 0;     // bytes on disk; the tail follows them
  std::vector<uint8_t> tail_; // bytes not yet written
  uint64_t position_ = 0;
  bool failed_ = false;
};

} // namespace imageio
