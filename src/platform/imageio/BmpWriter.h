#pragma once

#include "platform/imageio/ImageWriter.h"

namespace imageio {

// Windows bitmaps, bottom-up: 24-bit for opaque images; 32-bit with a V4 header
// and an alpha bit field for images with alpha.
class BmpWriter : public ImageWriter {
public:
  bool write(const std::string& path, const graphics::Image& image, const WriteOptions& options,
             foundation::Error* error) const override;
};

} // namespace imageio
