#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/imageio/PngTextChunks.h"

#include <string>
#include <vector>

namespace imageio {

// Adds a chunk to a PNG file already written: for the chunks Exiv2 does not write
// in their standard form (eXIf).
class PngChunks {
public:
  // Puts a chunk of `type` (four letters) with `payload` before the first IDAT
  // chunk of the PNG file at `path`.
  static bool insertBeforeImageData(const std::string& path, const char* type,
                                    const foundation::Data& payload, foundation::Error* error);
  // Puts text chunks of `keyword` back where they stood (before or after the image data),
  // in place of the ones of that keyword the file holds now.
  static bool restoreTextChunks(const std::string& path, const std::string& keyword,
                                const std::vector<PngTextChunk>& chunks, foundation::Error* error);
  // Stores the first text chunk of `keyword` again as a compressed zTXt, before or after the
  // image data; a file without one is left as it is.
  static bool compressTextChunk(const std::string& path, const std::string& keyword,
                                bool afterImageData, foundation::Error* error);
};

} // namespace imageio
