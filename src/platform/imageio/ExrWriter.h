#pragma once

#include "platform/imageio/ImageWriter.h"

namespace imageio {

// OpenEXR through its RGBA interface: the image's sRGB samples are decoded to
// linear light, premultiplied and stored as half floats with ZIP compression.
class ExrWriter : public ImageWriter {
public:
  bool write(const std::string& path, const graphics::Image& image, const WriteOptions& options,
             foundation::Error* error) const override;
};

} // namespace imageio
