/*
 * Judges a transfer by two independent measures: its total time against an allowance that grows
 * with its size, and its average speed over consecutive windows. The caller supplies the clock and
 * the running byte count, so nothing here reads the time or starts a timer. A call to start()
 * resets both measures, and verdict() returns nothing until then.
 */
#include "web/http/HttpTransferWatch.h"

#include <algorithm>
#include <sstream>

namespace web {

namespace {

std::string number(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

} // namespace

void HttpTransferWatch::start(const HttpTransferLimits& limits, double now, int64_t expectedBytes) {
  limits_ = limits;
  running_ = true;
  startTime_ = now;
  expectedBytes_ = expectedBytes;
  windowStart_ = now;
  bytesAtWindowStart_ = 0;
}

std::optional<std::string> HttpTransferWatch::verdict(double now, int64_t bytesSoFar) {
  if (!running_) return std::nullopt;
  if (auto reason = overallVerdict(now, bytesSoFar)) return reason;
  return windowVerdict(now, bytesSoFar);
}

std::optional<std::string> HttpTransferWatch::overallVerdict(double now, int64_t bytesSoFar) const {
  if (limits_.overallBaseSeconds <= 0) return std::nullopt;
  // An unknown size is negative, so the bytes moved so far take its place.
  const double size = double(std::max(expectedBytes_, bytesSoFar));
  // With a base of 300 and a rate of 1024, 1048576 bytes get 300 + 1024 = 1324 seconds.
  const double allowed =
      limits_.overallBaseSeconds +
      (limits_.overallBytesPerSecond > 0 ? size / limits_.overallBytesPerSecond : 0.0);
  if (now - startTime_ <= allowed) return std::nullopt;
  return "the transfer took longer than the " + number(allowed) + " seconds allowed for its size";
}

std::optional<std::string> HttpTransferWatch::windowVerdict(double now, int64_t bytesSoFar) {
  const double window = limits_.lowSpeedWindowSeconds;
  if (limits_.lowSpeedBytesPerSecond <= 0 || window <= 0 || now - windowStart_ < window)
    return std::nullopt;
  // The divisor is the time really elapsed, which exceeds the window when the question comes late.
  const double rate = double(bytesSoFar - bytesAtWindowStart_) / (now - windowStart_);
  if (rate < limits_.lowSpeedBytesPerSecond)
    return "the transfer was slower than " + number(limits_.lowSpeedBytesPerSecond) +
           " bytes a second over " + number(window) + " seconds";
  // Only a window that passed is closed; the next one counts from here.
  windowStart_ = now;
  bytesAtWindowStart_ = bytesSoFar;
  return std::nullopt;
}

} // namespace web
