/*
 * Resolves a key through the main bundle's localization, trying the framework's table before the
 * application's.
 */
#include "platform/services/ServicesBundle.h"

#include "platform/foundation/Bundle.h"

namespace services {

namespace {
constexpr const char* kFrameworkTable = "QVServices";
constexpr const char* kApplicationTable = "Localizable";
} // namespace

std::string ServicesBundle::localizedStringForKey(const std::string& key, const std::string& value,
                                                  const std::string& table) const {
  auto localization = foundation::Bundle::mainBundle().localization();
  if (auto text = localization->lookup(key, table.empty() ? kFrameworkTable : table)) return *text;
  // A table named by the caller is searched alone. Only the default search goes on to the
  // application's table, and a miss in both gives `value`, or the key itself.
  if (table.empty())
    if (auto text = localization->lookup(key, kApplicationTable)) return *text;
  return value.empty() ? key : value;
}

const ServicesBundle& qvServicesBundle() {
  static const ServicesBundle bundle;
  return bundle;
}

} // namespace services
