#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/ReplacementFile.h"

#include <memory>
#include <string>

namespace imageio {

// A file written under a temporary name in the target's folder and renamed over
// the target only when complete, so a failed or interrupted save never leaves a
// partial file and never destroys the original. The temporary file is removed
// unless committed. What may be replaced is foundation::ReplacementFile's rule: a
// link in place of the target is replaced, not followed; a write-protected file is
// refused.
class AtomicFile {
public:
  static std::unique_ptr<AtomicFile> create(const std::string& target, foundation::Error* error);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& temporaryPath() const { return file_->temporaryPath(); }
  // Where writers put the file: a name that reaches the file this object created, not
  // whatever the folder holds under the temporary name meanwhile (a link planted there).
  std::string writePath() const { return file_->descriptorPath(); }
  // Flushes the temporary file to disk, gives it the permissions of the file it
  // replaces (or the usual ones for a new file) and renames it into place.
  bool commit(foundation::Error* error);

private:
  explicit AtomicFile(std::unique_ptr<foundation::ReplacementFile> file) : file_(std::move(file)) {}

  std::unique_ptr<foundation::ReplacementFile> file_;
};

} // namespace imageio
