#pragma once

#include <optional>
#include <string_view>

// The one thread setting of renders is foundation::setParallelThreadCount; a program also
// takes it from LUMISCOPE_THREADS=N (N a whole number of threads, 1 rendering on the
// calling thread alone), as it takes the vector level from LUMISCOPE_SIMD.
namespace thread_setting {

// The most threads the variable may ask for.
constexpr int kMaxThreads = 4096;

// The count a text asks for: a whole number from 1 to kMaxThreads, nothing otherwise.
std::optional<int> parseCount(std::string_view text);

// Applies LUMISCOPE_THREADS when it is set: a valid count bounds every split from then on;
// any other text leaves the setting alone and says why on standard error.
void applyEnvironment();

} // namespace thread_setting
