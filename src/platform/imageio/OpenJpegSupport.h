#pragma once

#include "platform/foundation/Value.h"

#include <openjpeg.h>

#include <string>

namespace imageio {

// Collects the first error openjpeg reports, and the first warning that says the
// data is cut short or damaged (openjpeg decodes what is there and leaves the rest
// blank); other warnings and information are dropped.
struct OpenJpegMessages {
  std::string error;
  std::string damage;
  // openjpeg leaves tiles missing from the file blank without a warning; it tells
  // of each tile whose header it read.
  unsigned tilesRead = 0;
  std::string text() const {
    if (!error.empty()) return error;
    return damage.empty() ? "unknown error" : damage;
  }
};
void installOpenJpegHandlers(opj_codec_t* codec, OpenJpegMessages* messages);

// An openjpeg input stream over bytes in memory. The bytes and the position must
// outlive the stream.
struct OpenJpegMemory {
  const foundation::Data* data = nullptr;
  uint64_t position = 0;
};
opj_stream_t* createOpenJpegMemoryStream(OpenJpegMemory* memory);

} // namespace imageio
