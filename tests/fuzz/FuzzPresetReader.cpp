// Fuzz target: the preset reader as the application meets preset files (a list, one preset
// alone, the saved applied-effect stack), read from a file as they always are.
#include "engine/PresetArchive.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string& scratchFile() {
  static const std::string path = [] {
    char pattern[] = "/tmp/fuzz-preset-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { std::remove(scratchFile().c_str()); });
    return std::string(pattern);
  }();
  return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = scratchFile();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);
  foundation::Error error;
  PresetArchive::readPresetFile(path, &error);
  PresetArchive::readSavedState(path, &error);
  return 0;
}
