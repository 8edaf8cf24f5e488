/*
 * Turns text and files into byte vectors and back, in binary mode so that contents compare
 * exactly, and lets a test wait on a condition while the main loop keeps running.
 */
#pragma once

#include "platform/foundation/MainThread.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<uint8_t> bytesOf(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that can't be opened gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Runs the main loop until `done` holds or `seconds` have passed.
inline bool runUntil(const std::function<bool()>& done, double seconds = 10) {
  return foundation::MainThread::runUntil(done, seconds);
}

} // namespace testsupport
