/*
 * Reads a thread count from the environment and passes it to the parallel-rows setting, but only
 * when parseCount accepts the whole text.
 */
#include "engine/ThreadSetting.h"

#include "platform/foundation/ParallelRows.h"

#include <cstdio>
#include <cstdlib>

namespace thread_setting {

std::optional<int> parseCount(std::string_view text) {
  // Four characters cap count at 9999, so the sum cannot overflow; "00008" is refused for its
  // length.
  if (text.empty() || text.size() > 4) return std::nullopt;
  int count = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + (c - '0');
  }
  if (count < 1 || count > kMaxThreads) return std::nullopt;
  return count;
}

void applyEnvironment() {
  const char* text = std::getenv("LUMISCOPE_THREADS");
  if (!text) return;
  if (const std::optional<int> count = parseCount(text)) {
    foundation::setParallelThreadCount(*count);
    return;
  }
  std::fprintf(stderr,
               "LUMISCOPE_THREADS=%s is not a whole number of threads from 1 to %d: ignored\n",
               text, kMaxThreads);
}

} // namespace thread_setting
