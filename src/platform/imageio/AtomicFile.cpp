/*
 * Wraps a foundation replacement file so that its plain reason strings reach callers as
 * write-failed errors, both when the file is created and when it is committed.
 */
#include "platform/imageio/AtomicFile.h"

#include "platform/imageio/ImageIOError.h"

namespace imageio {

std::unique_ptr<AtomicFile> AtomicFile::create(const std::string& target,
                                               foundation::Error* error) {
  std::string reason;
  auto file = foundation::ReplacementFile::create(target, &reason);
  if (!file) {
    setError(error, kImageIOErrorWriteFailed, reason);
    return nullptr;
  }
  return std::unique_ptr<AtomicFile>(new AtomicFile(std::move(file)));
}

bool AtomicFile::commit(foundation::Error* error) {
  std::string reason;
  // On success the caller's error is left untouched.
  if (file_->commit(&reason)) return true;
  setError(error, kImageIOErrorWriteFailed, reason);
  return false;
}

} // namespace imageio
