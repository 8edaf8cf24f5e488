#pragma once

#include "platform/foundation/Value.h"

#include <string>

#include <tiffio.h>

namespace imageio {

// The strips or tiles of the directory libtiff stands at, weighed before anything is
// allocated for them. A damaged or forged header may promise a picture its data cannot hold,
// or pieces far larger than the picture; every road that reads the file asks here first, so
// all of them refuse it alike.
class TiffPieces {
public:
  // Empty when the pieces are sound; otherwise what is wrong with them, for the damaged-file
  // message: their data must be in the file and able to unpack to the samples the header
  // promises, one piece's buffer must be in proportion to the picture and to the file, and a
  // JPEG piece must hold a picture as large as its place in the image.
  static std::string problem(TIFF* tif, const foundation::Data& file);
  // Whether every strip or tile of a JPEG-compressed directory is a JPEG stream with a frame
  // header (true for other compressions): a camera raw's lossless JPEG tiles that are not
  // would be passed over silently and leave the picture black.
  static bool jpegPiecesHoldFrames(TIFF* tif, const foundation::Data& file);
};

} // namespace imageio
