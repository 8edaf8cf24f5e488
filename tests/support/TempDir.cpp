/*
 * Names each folder from the process id and a shared counter, and swallows errors when removing
 * it, so cleanup cannot throw.
 */
#include "support/TempDir.h"

#include <atomic>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("lumi-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    // False means the folder already exists, so the next number is tried.
    if (std::filesystem::create_directories(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

} // namespace testsupport
