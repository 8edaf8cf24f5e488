#pragma once

#include "platform/imageio/ImageWriter.h"

namespace imageio {

// Baseline JPEG through libjpeg-turbo at 8 bits. Quality 0..1 maps to libjpeg's
// 1..100 (0.85 when none is given); from 0.9 up the colour is not subsampled,
// unless the options name the luma sampling to keep. Alpha is dropped; grey
// pixels may be stored as one channel. The density goes into the JFIF header and
// the colour profile into APP2.
class JpegWriter : public ImageWriter {
public:
  bool write(const std::string& path, const graphics::Image& image, const WriteOptions& options,
             foundation::Error* error) const override;
  static int libjpegQuality(std::optional<double> quality);
};

} // namespace imageio
