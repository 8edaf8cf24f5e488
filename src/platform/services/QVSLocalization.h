#pragma once

#include <string>

namespace services {

class QVSLocalization {
public:
  // The localised text for an English literal, through the framework's bundle; the
  // comment is for translators only.
  static std::string localizedStringForKey(const std::string& key, const std::string& comment = "");
};

// The localised text for an English literal: what the windows, panels and dialogs show.
std::string localized(const std::string& key);

} // namespace services
