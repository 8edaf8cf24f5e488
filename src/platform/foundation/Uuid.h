#pragma once

#include <string>

namespace foundation {

// A new random (version 4) UUID as upper-case hex in 8-4-4-4-12 groups, e.g.
// "3F2504E0-4F89-41D3-9A0C-0305E82C3301". Drawn from the system's random source, so it
// can serve as a nonce, and never disturbs the C library's rand()/random() streams that
// effects seed.
std::string newUuidString();

} // namespace foundation
