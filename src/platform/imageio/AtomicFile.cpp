#include "platform/imageio/AtomicFile.h"

#include "platform/imageio/ImageIOError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace imageio {
namespace {

namespace fs = std::filesystem;

// Permissions for a new file: read and write for everyone the umask allows.
mode_t newFileMode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return mode_t(0666 & ~std::stoul(line.substr(6), nullptr, 8));
  }
  return 0644;
}

// Saving through a symbolic link updates the file it points to.
std::string resolvedTarget(const std::string& target) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    const fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) return resolved.string();
  }
  return target;
}

} // namespace

std::unique_ptr<AtomicFile> AtomicFile::create(const std::string& target,
                                               foundation::Error* error) {
  const std::string resolved = resolvedTarget(target);
  const fs::path path(resolved);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  if (path.filename().empty() || !fs::is_directory(folder, ec)) {
    setError(error, kImageIOErrorWriteFailed, "The folder to save in does not exist: " + target);
    return nullptr;
  }
  if (fs::is_directory(path, ec)) {
    setError(error, kImageIOErrorWriteFailed, "A folder has the name to save as: " + target);
    return nullptr;
  }
  const std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    setError(error, kImageIOErrorWriteFailed,
             "The file could not be created in " + folder.string() + " (" + std::strerror(errno) +
                 ").");
    return nullptr;
  }
  close(fd);
  return std::unique_ptr<AtomicFile>(new AtomicFile(resolved, name.data()));
}

AtomicFile::~AtomicFile() {
  if (!committed_) std::remove(temporary_.c_str());
}

bool AtomicFile::commit(foundation::Error* error) {
  const int fd = open(temporary_.c_str(), O_RDONLY);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  struct stat existing;
  const mode_t mode =
      stat(target_.c_str(), &existing) == 0 ? existing.st_mode & 07777 : newFileMode();
  chmod(temporary_.c_str(), mode);
  if (!synced || std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    setError(error, kImageIOErrorWriteFailed,
             "The file could not be saved as " + target_ + " (" + std::strerror(errno) + ").");
    return false;
  }
  committed_ = true;
  return true;
}

} // namespace imageio
