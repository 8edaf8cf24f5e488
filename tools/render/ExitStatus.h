#pragma once

#include <string>

// The exit statuses of lumiscope-render.
enum ExitStatus : int {
  kExitDone = 0,
  kExitBadUsage = 2,
  kExitUnreadableInput = 3,
  kExitUnknownEffect = 4, // also an entry whose effect is not built yet
  kExitRenderFailed = 5,
  kExitCannotWrite = 6,
};

// A failed step: the status to exit with and the one line that explains it.
struct Failure {
  ExitStatus status;
  std::string message;
};
