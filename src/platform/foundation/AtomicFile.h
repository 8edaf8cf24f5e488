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

} // namespace foundation
