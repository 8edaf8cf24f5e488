#pragma once

#include <optional>
#include <string>

namespace foundation {

// Sets a file that was read and found damaged aside as "<path>.damaged", or the first free
// "<path>.damaged-N" (N from 2) when earlier incidents left theirs: a copy set aside is
// never overwritten. Answers the new name, or nothing (with `reason`) when it stays.
std::optional<std::string> setDamagedFileAside(const std::string& path,
                                               std::string* reason = nullptr);

} // namespace foundation
