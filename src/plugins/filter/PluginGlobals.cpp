/*
 * Holds the single state object of the current call, the result code access built on it, and the
 * log.
 */
#include "plugins/filter/PluginGlobals.h"

#include <cstdarg>
#include <cstdio>

namespace quorvel {

PluginGlobals& globals() {
  static PluginGlobals state;
  return state;
}

void setResult(int16_t code) {
  // Without a result cell the code is dropped, and currentResult then reads 0.
  if (globals().result) *globals().result = code;
}

int16_t currentResult() {
  return globals().result ? *globals().result : 0;
}

void logLine(const char* format, ...) {
  std::fputs("QuorvelPlugin: ", stderr);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
}

} // namespace quorvel
