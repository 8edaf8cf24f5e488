#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace imageio {

// How an image file is stored, as far as a save over it keeps what the user did not
// ask to change: its pages, sample depth, grey, JPEG quality and subsampling, and
// TIFF compression and strips.
struct FileForm {
  int pages = 1;
  int bitsPerSample = 8;
  bool gray = false;
  std::optional<int> jpegQuality; // libjpeg's 1..100, estimated from the tables
  std::optional<std::pair<int, int>> jpegLumaSampling;
  bool jpegProgressive = false;
  int tiffCompression = 1;
  int tiffPredictor = 0;
  int tiffRowsPerStrip = 0;
  // The first page's place among the others, which readers count pages by.
  std::optional<uint32_t> tiffSubFileType;
  std::optional<std::pair<uint16_t, uint16_t>> tiffPageNumber;

  // The form of `file`, a file of `type`; none when it is not one we can read.
  static std::optional<FileForm> read(const foundation::Data& file, const std::string& type);
  // The libjpeg quality whose scaled standard luminance table is closest to `table`
  // (64 entries in natural order, as libjpeg keeps them).
  static int qualityForLuminanceTable(const uint16_t* table);
};

} // namespace imageio
