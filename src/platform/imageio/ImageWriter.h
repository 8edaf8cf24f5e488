#pragma once

#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"

#include <optional>
#include <string>

namespace imageio {

struct WriteOptions {
  int bitsPerSample = 8;         // 8 or 16, where the type has both
  std::optional<double> quality; // 0..1 for lossy types; none: the type's default
  int tiffCompression = 1;       // 1 none, 5 LZW, 8 deflate
  double dpiWidth = 72;
  double dpiHeight = 72;
  std::optional<int> orientation; // 1..8, for types that store it with the pixels
};

// One codec's writer: stores an image at a path (a temporary file the destination
// later renames into place). A failure answers false with an error; the caller
// removes what was written.
class ImageWriter {
public:
  virtual ~ImageWriter() = default;
  virtual bool write(const std::string& path, const graphics::Image& image,
                     const WriteOptions& options, foundation::Error* error) const = 0;
};

} // namespace imageio
