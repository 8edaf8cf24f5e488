#pragma once

#include "platform/foundation/Error.h"

#include <memory>
#include <string>

namespace imageio {

// A file written under a temporary name in the target's folder and renamed over
// the target only when complete, so a failed or interrupted save never leaves a
// partial file and never destroys the original. The temporary file is removed
// unless committed.
class AtomicFile {
public:
  static std::unique_ptr<AtomicFile> create(const std::string& target, foundation::Error* error);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& temporaryPath() const { return temporary_; }
  // Flushes the temporary file to disk, gives it the permissions of the file it
  // replaces (or the usual ones for a new file) and renames it into place.
  bool commit(foundation::Error* error);

private:
  AtomicFile(std::string target, std::string temporary)
      : target_(std::move(target)), temporary_(std::move(temporary)) {}

  std::string target_;
  std::string temporary_;
  bool committed_ = false;
};

} // namespace imageio
