#pragma once

#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>

namespace testsupport {

// The process's resident memory as the kernel counts it, in bytes: now (VmRSS) and at its
// peak since the last reset (VmHWM).
inline size_t residentBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0)
      return size_t(std::stoull(line.substr(std::strlen(field)))) * 1024;
  return 0;
}

// Starts a new peak at the memory resident now; false where the kernel does not allow it.
inline bool resetPeakMemory() {
  return bool(std::ofstream("/proc/self/clear_refs") << "5");
}

// Measures the most memory a piece of work held above what was resident before it.
class PeakMemory {
public:
  // False where the peak cannot be measured.
  bool start() {
    if (!resetPeakMemory()) return false;
    before_ = residentBytes("VmRSS:");
    return true;
  }
  double heldBytes() const { return double(residentBytes("VmHWM:")) - double(before_); }

private:
  size_t before_ = 0;
};

} // namespace testsupport
