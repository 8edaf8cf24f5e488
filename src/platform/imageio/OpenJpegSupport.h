#pragma once

#include "platform/foundation/Value.h"

#include <openjpeg.h>

#include <string>

namespace imageio {

// Collects the first error openjpeg reports; warnings and information are dropped.
struct OpenJpegMessages {
  std::string error;
  std::string text() const { return error.empty() ? "unknown error" : error; }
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
