/*
 * Gives the web code its UUID texts through the foundation library.
 */
#include "web/StringUUID.h"

#include "platform/foundation/Uuid.h"

namespace web {

std::string stringWithNewUUID() {
  return foundation::newUuidString();
}

} // namespace web
