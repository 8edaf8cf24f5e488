#include "platform/foundation/PrivateFile.h"

#include "platform/foundation/PropertyList.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace foundation {

bool PrivateFile::makeFolder(const std::string& folder, std::string* reason) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    if (reason) *reason = "Cannot create the folder " + folder + ": " + ec.message();
    return false;
  }
  restrictToOwner(folder);
  return true;
}

void PrivateFile::restrictToOwner(const std::string& path) {
  struct stat info {};
  // Never through a link, and never someone else's file.
  if (lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode) || info.st_uid != geteuid()) return;
  if ((info.st_mode & 077) == 0) return;
  if (chmod(path.c_str(), info.st_mode & 0700) != 0)
    std::fprintf(stderr, "Lumiscope Pro: cannot make %s private: %s\n", path.c_str(),
                 std::strerror(errno));
}

bool PrivateFile::writePropertyList(const Value& value, const std::string& path, Error* error) {
  // The new file takes the mode of the one it replaces: make that private first. A new
  // file lies in a private folder until its mode is set.
  restrictToOwner(path);
  if (!PropertyList::writeFile(value, path, PropertyListFormat::Binary, error)) return false;
  restrictToOwner(path);
  return true;
}

} // namespace foundation
