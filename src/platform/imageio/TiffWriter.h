#pragma once

#include "platform/imageio/ImageWriter.h"

namespace imageio {

// TIFF through libtiff: RGB or grey, with unassociated alpha when the image has
// any, 8 or 16 bits, in strips, uncompressed, PackBits, LZW or deflate (the last
// two with a predictor, horizontal unless told), with the orientation, resolution
// and colour profile tags.
class TiffWriter : public ImageWriter {
public:
  bool write(const std::string& path, const graphics::Image& image, const WriteOptions& options,
             foundation::Error* error) const override;
};

} // namespace imageio
