#pragma once

#include "ExitStatus.h"

#include "platform/graphics/Image.h"

#include <iosfwd>
#include <optional>
#include <variant>

class PostProcess;

// What the user asked of the effect besides the image.
struct EffectSettings {
  std::optional<double> param1; // clamped into the parameter's range, with a note
  std::optional<double> param2;
  std::optional<double> centerX; // fractions of the width and height, clamped to 0 .. 1
  std::optional<double> centerY;
  bool preview = false;
};

// Runs one catalogue entry over one image, synchronously on the calling thread.
class EffectRenderer {
public:
  // Settings the effect cannot take (a parameter it lacks) are bad usage. A value outside
  // its parameter's range is clamped into it, and `notes` gets a line saying so.
  static std::optional<Failure> apply(PostProcess& effect, const EffectSettings& settings,
                                      std::ostream& notes);
  // The rendered image: full size, or the preview-sized render with `preview`. Lets go
  // of `source` as soon as the effect no longer needs it, and of the working image
  // once the result is out, so that a caller that moved its only reference in holds
  // no more than two images at once.
  static std::variant<graphics::ImageRef, Failure> render(PostProcess& effect,
                                                          graphics::ImageRef source, bool preview);
};
