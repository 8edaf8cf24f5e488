#include "platform/foundation/ReplacementFile.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace foundation {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMarker = ".lumi-";
constexpr size_t kRandomLength = 6;
// Room for the dot, the marker and the random part within the usual 255-byte name limit.
constexpr size_t kLongestKeptName = 200;

// Permissions for a new file: read and write for everyone the umask allows.
mode_t newFileMode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return mode_t(0666 & ~std::stoul(line.substr(6), nullptr, 8));
  }
  return 0644;
}

std::string errnoText(int code) {
  return std::strerror(code);
}

bool isRandomPart(const std::string& text) {
  if (text.size() != kRandomLength) return false;
  for (unsigned char c : text)
    if (!std::isalnum(c)) return false;
  return true;
}

// Temporary names of earlier builds: "." + the target's name + "." + six random characters.
bool isEarlierTemporaryNameOf(const std::string& name, const std::string& targetName) {
  return !targetName.empty() && name.size() == targetName.size() + 2 + kRandomLength &&
         name[0] == '.' && name.compare(1, targetName.size(), targetName) == 0 &&
         name[1 + targetName.size()] == '.' && isRandomPart(name.substr(2 + targetName.size()));
}

// Why `target` must not be replaced, or empty when it may be.
std::string refusalFor(const std::string& target) {
  struct stat info {};
  if (lstat(target.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return "The file " + target + " cannot be examined (" + errnoText(errno) + ").";
  }
  if (S_ISLNK(info.st_mode)) return {}; // the link is replaced, never followed
  if (S_ISDIR(info.st_mode)) return "A folder has the name to save as: " + target;
  if (!S_ISREG(info.st_mode))
    return "The name to save as belongs to something that is no file: " + target;
  // Checked by the permission bits as well: the superuser may write anything.
  if ((info.st_mode & 0222) == 0 || faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    return "The file " + target + " is write-protected; it was left unchanged.";
  return {};
}

// Removes one temporary file when nobody is writing it; true when it was removed.
bool removeIfAbandoned(int folderFd, const std::string& name, std::chrono::seconds minimumAge) {
  const int fd = openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
      std::time(nullptr) - info.st_mtime >= minimumAge.count() &&
      flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // Still the same file under that name: nothing was swapped in meanwhile.
    struct stat now {};
    if (fstatat(folderFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_ino == info.st_ino && now.st_dev == info.st_dev)
      removed = unlinkat(folderFd, name.c_str(), 0) == 0;
  }
  close(fd);
  return removed;
}

std::atomic<ReplacementFile::CreatedHook> createdHook{nullptr};

int removeStale(const std::string& folder, const std::string& targetName,
                std::chrono::seconds minimumAge) {
  DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
  if (!listing) return 0;
  std::vector<std::string> candidates;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (ReplacementFile::isTemporaryFileName(name) || isEarlierTemporaryNameOf(name, targetName))
      candidates.push_back(name);
  }
  int removed = 0;
  for (const std::string& name : candidates)
    removed += removeIfAbandoned(dirfd(listing), name, minimumAge) ? 1 : 0;
  closedir(listing);
  return removed;
}

} // namespace

bool ReplacementFile::isTemporaryFileName(const std::string& name) {
  const size_t marker = name.rfind(kMarker);
  return name.size() > 1 && name[0] == '.' && marker != std::string::npos && marker > 0 &&
         isRandomPart(name.substr(marker + std::strlen(kMarker)));
}

int ReplacementFile::removeStaleTemporaryFiles(const std::string& folder,
                                               std::chrono::seconds minimumAge) {
  return removeStale(folder, {}, minimumAge);
}

std::unique_ptr<ReplacementFile> ReplacementFile::create(const std::string& target,
                                                         std::string* reason) {
  const auto fail = [&](std::string message) -> std::unique_ptr<ReplacementFile> {
    if (reason) *reason = std::move(message);
    return nullptr;
  };
  const fs::path path(target);
  const std::string name = path.filename().string();
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  if (name.empty() || name == "." || name == ".." || !fs::is_directory(folder, ec))
    return fail("The folder to save in does not exist: " + target);
  if (std::string refusal = refusalFor(target); !refusal.empty()) return fail(refusal);

  std::string pattern =
      (folder / ("." + name.substr(0, kLongestKeptName) + kMarker + "XXXXXX")).string();
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0)
    return fail("The file could not be created in " + folder.string() + " (" + errnoText(errno) +
                ").");
  // Held until the object goes: a save in progress is never taken for an abandoned one.
  flock(fd, LOCK_EX);
  removeStale(folder.string(), name, kStaleAge);
  if (const CreatedHook hook = createdHook.load()) hook(pattern);
  return std::unique_ptr<ReplacementFile>(new ReplacementFile(target, pattern, fd));
}

void ReplacementFile::setCreatedHookForTesting(CreatedHook hook) {
  createdHook.store(hook);
}

std::string ReplacementFile::descriptorPath() const {
  return "/proc/self/fd/" + std::to_string(fd_);
}

ReplacementFile::~ReplacementFile() {
  if (!committed_) unlink(temporary_.c_str());
  if (fd_ >= 0) close(fd_);
}

bool ReplacementFile::commit(std::string* reason) {
  const auto fail = [&](std::string message) {
    if (reason) *reason = std::move(message);
    return false;
  };
  // The target may have changed since the save began.
  if (std::string refusal = refusalFor(target_); !refusal.empty()) return fail(refusal);
  struct stat written {};
  struct stat named {};
  struct stat existing {};
  // Anything else under the temporary name (a link swapped in) must not become the file.
  if (fstat(fd_, &written) != 0 || !S_ISREG(written.st_mode) ||
      lstat(temporary_.c_str(), &named) != 0 || named.st_ino != written.st_ino ||
      named.st_dev != written.st_dev)
    return fail("The new file was replaced by something else before it could be saved as " +
                target_ + "; nothing was saved.");
  const mode_t mode = lstat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                          ? existing.st_mode & 07777
                          : newFileMode();
  if (fsync(fd_) != 0 || fchmod(fd_, mode) != 0)
    return fail("The file could not be saved as " + target_ + " (" + errnoText(errno) + ").");
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
    return fail("The file could not be saved as " + target_ + " (" + errnoText(errno) + ").");
  committed_ = true;
  // The rename itself reaches the disk with its folder.
  const fs::path folder =
      fs::path(target_).has_parent_path() ? fs::path(target_).parent_path() : fs::path(".");
  if (const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      folderFd >= 0) {
    fsync(folderFd);
    close(folderFd);
  }
  return true;
}

} // namespace foundation
