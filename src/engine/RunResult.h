#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace graphics {
class NSImage;
}

// What one run of a look came to, handed back to whoever ran it on the thread it ran on:
// the whole-image path's image (the pixel path leaves its result in the working image),
// or the failure with its reason; whether it was cancelled and how far it got.
struct RunResult {
  std::shared_ptr<const graphics::NSImage> image;
  bool failed = false;
  std::string reason; // why a failed run rendered nothing
  bool cancelled = false;
  int64_t percent = 0; // the progress reached: 100 for a run that ended with its result
};
