#include "platform/foundation/DamagedFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace foundation {

std::optional<std::string> setDamagedFileAside(const std::string& path, std::string* reason) {
  // Bounded: past this many incidents the newest is left where it is.
  for (int number = 1; number <= 100; ++number) {
    const std::string aside =
        path + ".damaged" + (number == 1 ? std::string() : "-" + std::to_string(number));
    // Renaming without replacing: an existing copy makes this fail, never disappear.
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
      return aside;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) break;
    // A file system that cannot rename without replacing: a new hard link never replaces.
    if (link(path.c_str(), aside.c_str()) == 0) {
      unlink(path.c_str());
      return aside;
    }
    if (errno != EEXIST) break;
  }
  if (reason) *reason = std::strerror(errno);
  return std::nullopt;
}

} // namespace foundation
