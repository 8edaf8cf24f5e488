#pragma once

#include "web/http/HttpTransferLimits.h"

#include <cstdint>
#include <optional>
#include <string>

namespace web {

// Watches one transfer (an upload or a response body) against its limits: it is asked now
// and then how many bytes have moved, and says why the transfer must end once it is too
// slow, on average over a window or as a whole.
class HttpTransferWatch {
public:
  // `expectedBytes` below 0: the size is not known beforehand.
  void start(const HttpTransferLimits& limits, double now, int64_t expectedBytes);
  void stop() { running_ = false; }
  bool running() const { return running_; }
  // Nothing while the transfer keeps within its limits; else the reason, in words.
  std::optional<std::string> verdict(double now, int64_t bytesSoFar);

private:
  std::optional<std::string> overallVerdict(double now, int64_t bytesSoFar) const;
  std::optional<std::string> windowVerdict(double now, int64_t bytesSoFar);

  HttpTransferLimits limits_;
  bool running_ = false;
  double startTime_ = 0.0;
  int64_t expectedBytes_ = -1;
  double windowStart_ = 0.0;
  int64_t bytesAtWindowStart_ = 0;
};

} // namespace web
