#pragma once

#include "platform/imageio/ImageWriter.h"

namespace imageio {

// PNG through libpng: RGB, or RGBA when the image has alpha, at 8 or 16 bits, with
// the density in a pHYs chunk.
class PngWriter : public ImageWriter {
public:
  bool write(const std::string& path, const graphics::Image& image, const WriteOptions& options,
             foundation::Error* error) const override;
};

} // namespace imageio
