#pragma once

#include <string>

namespace services {

// The service framework's own bundle. Strings are looked up in its table
// ("QVServices.strings" in the resource folder's "strings" folder), then in the
// application's "Localizable" table; the key comes back when neither has it.
class ServicesBundle {
public:
  // `table` empty means the framework's table; `value` is returned for a missing
  // key when non-empty.
  std::string localizedStringForKey(const std::string& key, const std::string& value = "",
                                    const std::string& table = "") const;
};

// The framework's bundle (`qvServicesBundle`).
const ServicesBundle& qvServicesBundle();

} // namespace services
