/*
 * Wraps the strict JSON parser in a single call; a new parser each time keeps earlier errors out
 * of the trace.
 */
#include "web/StringJSON.h"

#include "web/TLJsonParser.h"

#include <cstdio>

namespace web {

std::optional<JsonValue> JSONValue(std::string_view text) {
  TLJsonParser parser;
  std::optional<JsonValue> value = parser.objectWithString(text);
  if (!value)
    std::fprintf(stderr, "-JSONValue failed. Error trace is: %s\n",
                 parser.errorTraceDescription().c_str());
  return value;
}

} // namespace web
