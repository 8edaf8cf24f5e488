/*
 * Stamps the image I/O domain, a code and a message on the caller's error, if any.
 */
#include "platform/imageio/ImageIOError.h"

namespace imageio {

void setError(foundation::Error* error, int code, std::string message) {
  if (!error) return;
  error->domain = kImageIOErrorDomain;
  error->code = code;
  error->message = std::move(message);
}

} // namespace imageio
