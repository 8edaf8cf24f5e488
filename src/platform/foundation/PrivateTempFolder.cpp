#include "platform/foundation/PrivateTempFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation {
namespace fs = std::filesystem;

namespace {

std::string cleanedName(std::string_view text) {
  std::string name;
  for (char c : text) {
    name += (c == '/' || c == '\0') ? '_' : c;
  }
  return name;
}

fs::path userBase() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    return fs::path(runtime) / "lumiscope";
  }
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache) {
    return fs::path(cache) / "lumiscope" / "tmp";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return fs::path(home) / ".cache" / "lumiscope" / "tmp";
  }
  return {};
}

// The base must be a real folder of ours that nobody else may enter: a planted link or a
// folder of another user is refused rather than used.
bool isPrivateFolder(const fs::path& folder) {
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) {
    return false;
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    return false;
  }
  return (info.st_mode & 077) == 0 || chmod(folder.c_str(), 0700) == 0;
}

fs::path makeProcessFolder() {
  const fs::path base = userBase();
  if (base.empty()) {
    std::fprintf(stderr, "lumiscope: no private folder for temporary files (HOME unset)\n");
    return {};
  }
  std::error_code ignored;
  fs::create_directories(base.parent_path(), ignored);
  if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "lumiscope: cannot create %s: %s\n", base.c_str(), std::strerror(errno));
    return {};
  }
  if (!isPrivateFolder(base)) {
    std::fprintf(stderr, "lumiscope: %s is not a private folder of this user\n", base.c_str());
    return {};
  }
  std::string pattern = (base / ("run-" + std::to_string(getpid()) + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) {
    std::fprintf(stderr, "lumiscope: cannot create a folder in %s: %s\n", base.c_str(),
                 std::strerror(errno));
    return {};
  }
  return pattern;
}

fs::path& processFolder() {
  static fs::path folder;
  return folder;
}

void removeProcessFolder() {
  std::error_code ignored;
  if (!processFolder().empty()) {
    fs::remove_all(processFolder(), ignored);
  }
}

} // namespace

fs::path PrivateTempFolder::path() {
  static std::once_flag once;
  std::call_once(once, [] {
    processFolder() = makeProcessFolder();
    if (!processFolder().empty()) {
      std::atexit(removeProcessFolder);
    }
  });
  return processFolder();
}

int PrivateTempFolder::createUniqueFile(std::string_view stem, std::string_view suffix,
                                        fs::path* created) {
  const fs::path folder = path();
  if (folder.empty()) {
    return -1;
  }
  const std::string cleanSuffix = cleanedName(suffix);
  std::string pattern = (folder / (cleanedName(stem) + "-XXXXXX" + cleanSuffix)).string();
  // mkstemps opens with O_CREAT | O_EXCL and mode 0600.
  const int fd = mkstemps(pattern.data(), static_cast<int>(cleanSuffix.size()));
  if (fd >= 0 && created) {
    *created = pattern;
  }
  return fd;
}

fs::path PrivateTempFolder::uniqueFilePath(std::string_view stem, std::string_view suffix) {
  fs::path created;
  const int fd = createUniqueFile(stem, suffix, &created);
  if (fd < 0) {
    return {};
  }
  close(fd);
  return created;
}

fs::path PrivateTempFolder::createUniqueFolder(std::string_view stem) {
  const fs::path folder = path();
  if (folder.empty()) {
    return {};
  }
  std::string pattern = (folder / (cleanedName(stem) + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) {
    return {};
  }
  return pattern;
}

} // namespace foundation
