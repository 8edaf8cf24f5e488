#pragma once

#include "platform/foundation/Error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace foundation {

// Writes `bytes` to a temporary file beside `path` and renames it over `path` once
// everything is on disk, so `path` holds either its old contents or the new ones,
// never a partial file. An existing file keeps its permissions. On failure `error`
// gets `errorDomain`, `errorCode` and a message naming the file.
bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, Error* error,
                         const std::string& errorDomain, int errorCode);

// Puts a copy of the file `source` in place of `path` the same way: written into a new
// temporary file through the descriptor that created it, then renamed over `path` (a
// link at `path` is replaced, never followed). False with `reason` when it could not.
bool replaceFileWithCopy(const std::string& source, const std::string& path, std::string* reason);

} // namespace foundation
