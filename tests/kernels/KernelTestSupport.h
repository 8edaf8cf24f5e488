#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "kernels/WorkingImage.h"
#include "platform/foundation/ParallelRows.h"

namespace kerneltest {

// Pseudo-random bytes, the same for the same seed.
inline std::vector<uint8_t> noiseBytes(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<uint8_t> bytes(count);
  for (auto& b : bytes)
    b = static_cast<uint8_t>(generator() & 0xFF);
  return bytes;
}

inline std::vector<uint8_t> uniformARGB(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> bytes(size_t(width) * height * 4);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    bytes[i] = 255;
    bytes[i + 1] = r;
    bytes[i + 2] = g;
    bytes[i + 3] = b;
  }
  return bytes;
}

// A working image over a buffer the test owns, for the kernels that read one.
class ScopedWorkingImage {
public:
  ScopedWorkingImage(std::vector<uint8_t>& pixels, int width, int height) {
    image_.data = pixels.data();
    image_.width = width;
    image_.height = height;
    image_.bytesPerRow = width * 4;
  }
  ScopedWorkingImage(const ScopedWorkingImage&) = delete;
  ScopedWorkingImage& operator=(const ScopedWorkingImage&) = delete;
  operator const WorkingImage&() const { return image_; }

private:
  // Never built: it frees nothing of the test's buffer.
  WorkingImage image_;
};

// Runs the kernels with a given thread count, restoring the previous one afterwards.
class ScopedKernelThreads {
public:
  explicit ScopedKernelThreads(int count) : saved_(foundation::parallelThreadCount()) {
    foundation::setParallelThreadCount(count);
  }
  ~ScopedKernelThreads() { foundation::setParallelThreadCount(saved_); }

private:
  int saved_;
};

} // namespace kerneltest
