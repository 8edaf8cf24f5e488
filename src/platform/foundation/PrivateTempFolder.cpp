/*
 * Makes private files and folders below a per-user base folder chosen from the environment. The
 * first call of path() makes a run folder for this process, which is deleted at normal exit;
 * unique files and subfolders are created inside it. Files meant to outlive the process go to a
 * separate exports folder, cleared of old entries once per run. Failures come back as an empty
 * path or -1.
 */
#include "platform/foundation/PrivateTempFolder.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation {
namespace fs = std::filesystem;

namespace {

// Keeps a name to a single path component of unchanged length: "a/b" becomes "a_b".
std::string cleanedName(std::string_view text) {
  std::string name;
  for (char c : text) {
    name += (c == '/' || c == '\0') ? '_' : c;
  }
  return name;
}

// Takes the first variable that is set and not empty; an empty path means that none was.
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
  // lstat describes a link itself, not its target, so a link fails the directory test below.
  if (lstat(folder.c_str(), &info) != 0) {
    return false;
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    return false;
  }
  return (info.st_mode & 077) == 0 || chmod(folder.c_str(), 0700) == 0;
}

// Makes `folder` (0700) when missing; true when it is a private folder of ours.
bool makePrivateFolder(const fs::path& folder) {
  // An existing entry is no error here; the check that follows decides whether it may be used.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "lumiscope: cannot create %s: %s\n", folder.c_str(), std::strerror(errno));
    return false;
  }
  if (!isPrivateFolder(folder)) {
    std::fprintf(stderr, "lumiscope: %s is not a private folder of this user\n", folder.c_str());
    return false;
  }
  return true;
}

fs::path privateBase() {
  const fs::path base = userBase();
  if (base.empty()) {
    std::fprintf(stderr, "lumiscope: no private folder for temporary files (HOME unset)\n");
    return {};
  }
  // The error can be ignored: if the parents are still missing, making the base fails next and
  // reports the reason.
  std::error_code ignored;
  fs::create_directories(base.parent_path(), ignored);
  return makePrivateFolder(base) ? base : fs::path();
}

// Copies handed to other applications in earlier runs, once nothing will open them.
void removeOldHandOffs(const fs::path& folder) {
  const auto oldest = fs::file_time_type::clock::now() - std::chrono::hours(24);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::error_code entryError;
    // is_regular_file follows links, hence the separate symlink test. Each entry has its own error
    // code, so one failure does not end the sweep.
    if (entry.is_regular_file(entryError) && !entry.is_symlink(entryError) &&
        entry.last_write_time(entryError) < oldest)
      fs::remove(entry.path(), entryError);
  }
}

fs::path makeProcessFolder() {
  const fs::path base = privateBase();
  if (base.empty()) return {};
  std::string pattern = (base / ("run-" + std::to_string(getpid()) + "-XXXXXX")).string();
  // mkdtemp writes the random letters into the string itself, which then is the result, and makes
  // the folder with mode 0700.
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
  // Runs once even when it fails: an empty result stays for the whole process and is not tried
  // again.
  std::call_once(once, [] {
    processFolder() = makeProcessFolder();
    if (!processFolder().empty()) {
      // Registered after the static path was constructed, so the handler runs before that path is
      // destroyed.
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
  // The suffix follows the six X's, so mkstemps must be told its length to find them.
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

fs::path PrivateTempFolder::handOffFolder() {
  const fs::path base = privateBase();
  if (base.empty()) return {};
  const fs::path folder = base / "exports";
  if (!makePrivateFolder(folder)) return {};
  static std::once_flag once;
  std::call_once(once, [&] { removeOldHandOffs(folder); });
  return folder;
}

fs::path PrivateTempFolder::createFileWithFreeName(const fs::path& folder, std::string_view stem,
                                                   std::string_view extension) {
  if (folder.empty()) return {};
  const std::string cleanStem = cleanedName(stem);
  const std::string cleanExtension = cleanedName(extension);
  // Bounded: a folder holding this many copies of one name has something wrong with it.
  for (long number = 1; number <= 10000; ++number) {
    // Stem "a" with extension ".png" tries "a.png", then "a 2.png", then "a 3.png".
    const std::string suffix = number == 1 ? "" : " " + std::to_string(number);
    const fs::path candidate = folder / (cleanStem + suffix + cleanExtension);
    // O_EXCL makes the test for a free name and the creation one step, so two processes cannot
    // both get the same name.
    const int fd =
        open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return candidate;
    }
    // Only a taken name is worth another number; other errors, such as a folder without write
    // permission, end the search.
    if (errno != EEXIST) return {};
  }
  return {};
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
