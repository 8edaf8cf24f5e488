#pragma once

#include <cstddef>
#include <string>

namespace quorvel {

// The UTF-8 form of text in the Mac OS Roman encoding, as hosts give document titles.
std::string macRomanToUtf8(const char* bytes, size_t size);

} // namespace quorvel
