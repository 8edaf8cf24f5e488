#include "platform/foundation/AtomicFile.h"

#include "platform/foundation/ReplacementFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace foundation {

bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, Error* error,
                         const std::string& errorDomain, int errorCode) {
  const auto fail = [&](const std::string& reason) {
    if (error)
      *error =
          Error{errorDomain, errorCode, "Could not write the file \"" + path + "\": " + reason};
    return false;
  };
  if (path.empty()) return fail("no file name was given");
  std::string reason;
  auto file = ReplacementFile::create(path, &reason);
  if (!file) return fail(reason);
  const int fd = open(file->temporaryPath().c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t step = write(fd, bytes.data() + written, bytes.size() - written);
    if (step < 0 && errno == EINTR) continue;
    if (step <= 0) {
      const std::string why = step < 0 ? std::strerror(errno) : "nothing could be written";
      close(fd);
      return fail(why);
    }
    written += size_t(step);
  }
  if (close(fd) != 0) return fail(std::strerror(errno));
  if (!file->commit(&reason)) return fail(reason);
  return true;
}

} // namespace foundation
