#pragma once

#include "platform/foundation/Error.h"

#include <string>

namespace imageio {

inline constexpr const char* kImageIOErrorDomain = "ImageIOErrorDomain";

// Codes of the "ImageIOErrorDomain" errors.
enum ImageIOErrorCode {
  kImageIOErrorFileUnreadable = 1,   // the file could not be opened or read
  kImageIOErrorEmptyFile = 2,        // zero bytes
  kImageIOErrorUnsupportedType = 3,  // not an image type we read or write
  kImageIOErrorCorruptData = 4,      // truncated or damaged contents
  kImageIOErrorImageTooLarge = 5,    // dimensions beyond the sane bounds
  kImageIOErrorIndexOutOfRange = 6,  // no image at that index
  kImageIOErrorWriteFailed = 7,      // the destination could not be written
  kImageIOErrorInvalidParameter = 8, // a call the destination cannot honour
};

// A save of a picture whose rows were still being made (decoded, rendered) when that failed.
inline constexpr const char* kImageIncomplete = "The image was not complete, so it was not saved.";

// Fills `error` (when given) with an error of the image I/O domain.
void setError(foundation::Error* error, int code, std::string message);

} // namespace imageio
