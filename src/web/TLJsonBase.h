#pragma once

#include "platform/foundation/Error.h"

#include <string>
#include <vector>

namespace web {

// The error domain of the strict JSON parser.
inline constexpr const char* TLJSONErrorDomain = "org.lumiscope.json.TLJSONErrorDomain";

// What every strict-JSON object shares: the trace of errors of the last run and the
// nesting limit.
class TLJsonBase {
public:
  // Nesting beyond this always fails, whatever maxDepth says: each level costs stack.
  static constexpr unsigned kDepthCeiling = 512;

  // The errors of the last failed run, innermost first; each one's underlying error is
  // the one before it. Empty while no error was added.
  const std::vector<foundation::Error>& errorTrace() const { return errorTrace_; }

  // 0 and anything above kDepthCeiling mean the ceiling.
  unsigned maxDepth() const { return maxDepth_; }
  void setMaxDepth(unsigned depth) { maxDepth_ = depth; }

  // The trace as one line per error, outermost last.
  std::string errorTraceDescription() const;

protected:
  void addErrorWithCode(int code, std::string message);
  void clearErrorTrace() { errorTrace_.clear(); }
  unsigned effectiveMaxDepth() const;

  unsigned depth_ = 0;

private:
  std::vector<foundation::Error> errorTrace_;
  unsigned maxDepth_ = kDepthCeiling;
};

} // namespace web
