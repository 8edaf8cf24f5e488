/*
 * Both entry points forward the key to the shared services bundle and drop the translator comment,
 * so an unknown key comes back unchanged.
 */
#include "platform/services/QVSLocalization.h"

#include "platform/services/ServicesBundle.h"

namespace services {

std::string QVSLocalization::localizedStringForKey(const std::string& key,
                                                   const std::string& comment) {
  return qvServicesBundle().localizedStringForKey(key);
}

std::string localized(const std::string& key) {
  return qvServicesBundle().localizedStringForKey(key);
}

} // namespace services
