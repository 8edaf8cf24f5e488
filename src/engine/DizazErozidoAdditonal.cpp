/*
 * Hands the engine's requests for new identifiers to the platform's UUID generator.
 */
#include "engine/DizazErozidoAdditonal.h"

#include "platform/foundation/Uuid.h"

std::string DizazErozidoAdditonal::stringWithUUID() {
  return foundation::newUuidString();
}
