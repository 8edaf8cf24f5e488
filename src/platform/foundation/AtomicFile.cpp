/*
 * Replaces files through a ReplacementFile made for the target path: the new contents go to its
 * descriptor, and commit is called only when all of them were written. One function takes the
 * contents from memory, the other from a source file. Any earlier failure returns false with a
 * reason and skips the commit.
 */
#include "platform/foundation/AtomicFile.h"

#include "platform/foundation/ReplacementFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace foundation {
namespace {

// Empty when all `size` bytes went to `fd`; otherwise why not.
std::string writeAll(int fd, const uint8_t* bytes, size_t size) {
  size_t written = 0;
  while (written < size) {
    // write may accept only part of the bytes, so the loop goes on from where it stopped; an
    // interrupted call is simply repeated.
    const ssize_t step = write(fd, bytes + written, size - written);
    if (step < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno, so it gets its own text; retrying it could loop forever.
    if (step <= 0) return step < 0 ? std::strerror(errno) : "nothing could be written";
    written += size_t(step);
  }
  return {};
}

// Empty when the whole of `sourceFd` went to `fd`; otherwise why not.
std::string copyAll(int sourceFd, int fd) {
  uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(sourceFd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::strerror(errno);
    // read returns 0 only at the end of the file, as the buffer size is not 0.
    if (got == 0) return {};
    if (std::string why = writeAll(fd, buffer, size_t(got)); !why.empty()) return why;
  }
}

} // namespace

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
  // Empty `bytes` write nothing and still commit.
  if (std::string why = writeAll(file->descriptor(), bytes.data(), bytes.size()); !why.empty())
    return fail(why);
  if (!file->commit(&reason)) return fail(reason);
  return true;
}

bool replaceFileWithCopy(const std::string& source, const std::string& path, std::string* reason) {
  const auto fail = [&](const std::string& why) {
    if (reason) *reason = why;
    return false;
  };
  // Opened before the replacement is created, so an unreadable source ends the call before the
  // target is involved.
  const int sourceFd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (sourceFd < 0)
    return fail("The copy " + source + " cannot be read (" + std::strerror(errno) + ").");
  std::string why;
  auto file = ReplacementFile::create(path, &why);
  if (file) why = copyAll(sourceFd, file->descriptor());
  // Closed before the result is checked, so success and failure both release the descriptor. `why`
  // already holds its text, so a changed errno does no harm.
  close(sourceFd);
  if (!file || !why.empty()) return fail(why);
  return file->commit(reason);
}

} // namespace foundation
