#pragma once

#include <string>
#include <vector>

namespace sharing {

// The user-defaults keys under which the sharing panels keep passwords and tokens. Once
// registered, their values live in the secret store, and any left in the settings file by
// an earlier version are moved there.
class SharingSecretKeys {
public:
  static std::vector<std::string> keys();
  // Registers them with the standard user defaults; at start-up, before any panel opens.
  static void install();
};

} // namespace sharing
