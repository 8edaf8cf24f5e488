#pragma once

#include "platform/imageio/ImageWriter.h"

namespace imageio {

// TIFF through libtiff: RGB, or RGB with unassociated alpha, 8 or 16 bits, in
// strips, uncompressed, LZW or deflate (both with the horizontal predictor), with
// the orientation and resolution tags.
class TiffWriter : public ImageWriter {
public:
  bool write(const std::string& path, const graphics::Image& image, const WriteOptions& options,
             foundation::Error* error) const override;
};

} // namespace imageio
