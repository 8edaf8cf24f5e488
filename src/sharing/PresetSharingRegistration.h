#pragma once

// Connects the effect browser to preset sharing: installs the factories of the share panel
// and of the loader by code (PresetSharingHooks) and sets libcurl up while the program has
// one thread. Called once by the program's entry point.
class PresetSharingRegistration {
public:
  static void install();
};
