#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <string>

namespace foundation {

// Files only their owner may read: settings and secrets (0600) in folders only their owner
// may enter (0700).
class PrivateFile {
public:
  // Creates `folder` (and its missing parents) and takes its group's and others' access
  // away; false with `reason` set when that cannot be done.
  static bool makeFolder(const std::string& folder, std::string* reason);
  // Takes the group's and others' access to an existing file or folder of ours away.
  static void restrictToOwner(const std::string& path);
  // Writes a property list atomically (binary form) as a 0600 file.
  static bool writePropertyList(const Value& value, const std::string& path, Error* error);
};

} // namespace foundation
