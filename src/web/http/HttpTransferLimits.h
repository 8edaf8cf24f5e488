#pragma once

namespace web {

// How slow an upload or a response body may be before the request gives up on it. The
// time-out alone cannot tell: a body that sends a little now and then is never idle.
struct HttpTransferLimits {
  // On average over each window, at least this many bytes a second (0: no such check).
  double lowSpeedBytesPerSecond = 1024;
  double lowSpeedWindowSeconds = 30;
  // The whole transfer ends within the base plus its size at this rate (a base of 0: no
  // such limit). The size is the announced one, or what came so far when none was.
  double overallBaseSeconds = 300;
  double overallBytesPerSecond = 1024;
};

} // namespace web
