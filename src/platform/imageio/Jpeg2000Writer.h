#pragma once

#include "platform/imageio/ImageWriter.h"

namespace imageio {

// JP2 files through openjpeg, 8 or 16 bits, RGB or RGBA. Without a quality, or at
// quality 1, the reversible wavelet keeps every pixel; a lower quality sets a
// compression ratio from 2:1 (near 1) to 50:1 (at 0).
class Jpeg2000Writer : public ImageWriter {
public:
  bool write(const std::string& path, const graphics::Image& image, const WriteOptions& options,
             foundation::Error* error) const override;
};

} // namespace imageio
