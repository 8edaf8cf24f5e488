/*
 * Hands out unique file paths inside one private folder and offers helpers that read, replace and
 * name files. The first request for a path makes the folder and stores it in a static owner, whose
 * destructor deletes it with its contents. Failures come back as empty strings or false, so a
 * caller must check before using a result.
 */
#include "plugins/filter/HandOffFolder.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Removes the folder when the plug-in is unloaded or the process ends.
struct FolderOwner {
  std::string path;
  ~FolderOwner() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

FolderOwner& owner() {
  static FolderOwner folder;
  return folder;
}

std::string makeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base = runtime && *runtime ? runtime : "/tmp";
  std::string pattern = base + "/QuorvelPlugin-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    // mkdtemp fills in the Xs in place, so the second attempt starts from a fresh pattern.
    pattern = "/tmp/QuorvelPlugin-XXXXXX";
    if (!mkdtemp(pattern.data())) return {};
  }
  return pattern;
}

} // namespace

std::string HandOffFolder::path() {
  static std::once_flag once;
  // A failed attempt is kept too: the path then stays empty and later calls do not try again.
  std::call_once(once, [] { owner().path = makeFolder(); });
  return owner().path;
}

std::string HandOffFolder::newFilePath(const std::string& stem, const std::string& suffix) {
  static std::atomic<unsigned long> counter{0};
  const std::string folder = path();
  if (folder.empty()) return {};
  // In process 4321 the first call with "QuorvelPlugin" and ".tiff" gives
  // "QuorvelPlugin-4321-1.tiff".
  return folder + "/" + stem + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter) +
         suffix;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  bytes->clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes->insert(bytes->end(), chunk, chunk + n);
  // fread returns 0 both at the end and on an error; ferror tells them apart.
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += size_t(n);
  }
  // The bytes are flushed before the rename, so a half-written file does not take the final name.
  const bool ok = written == bytes.size() && fsync(fd) == 0;
  // close comes first in the condition, so the descriptor is released on failure as well.
  if (close(fd) != 0 || !ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::string newUuidString() {
  uint8_t bytes[16];
  if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) return {};
  // These two lines set the version 4 and variant bits: 0xA7 becomes 0x47 here, and 0xF3 becomes
  // 0xB3 in byte 8.
  bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);
  bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

} // namespace quorvel
