#pragma once

#include "app/PresetSharingHooks.h"

#include <memory>
#include <string>

class CustomPreset;

// The answers of a loader of shared presets (PresetSharingHooks::Loader), on the main
// thread. The loader does nothing after calling either, so the delegate may release it.
class PresetsSharedLoaderDelegate {
public:
  virtual ~PresetsSharedLoaderDelegate() = default;
  virtual void presetsSharedLoaderRecievedPreset(PresetSharingHooks::Loader& loader,
                                                 std::shared_ptr<CustomPreset> preset) = 0;
  // `message` is ready to show.
  virtual void
  presetsSharedLoaderDidFailLoadPresetWithErrorMessage(PresetSharingHooks::Loader& loader,
                                                       const std::string& message) = 0;
};
