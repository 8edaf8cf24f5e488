/*
 * Holds the error trace and nesting limit for the strict JSON classes; errors pile up in order
 * until clearErrorTrace.
 */
#include "web/TLJsonBase.h"

namespace web {

void TLJsonBase::addErrorWithCode(int code, std::string message) {
  errorTrace_.push_back({TLJSONErrorDomain, code, std::move(message)});
}

unsigned TLJsonBase::effectiveMaxDepth() const {
  // A limit of 600 gives 512, while 20 stays 20.
  return maxDepth_ == 0 || maxDepth_ > kDepthCeiling ? kDepthCeiling : maxDepth_;
}

std::string TLJsonBase::errorTraceDescription() const {
  std::string text = "(";
  for (const foundation::Error& error : errorTrace_)
    text += "\n    \"" + error.message + "\" (code " + std::to_string(error.code) + ")";
  return text + "\n)";
}

} // namespace web
