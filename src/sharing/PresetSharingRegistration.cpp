/*
 * Sets libcurl up first, then installs two factories that each build a new object per call.
 */
#include "sharing/PresetSharingRegistration.h"

#include "app/PresetSharingHooks.h"
#include "engine/CustomPreset.h"
#include "sharing/PresetsShareViewController.h"
#include "sharing/PresetsSharedLoader.h"
#include "sharing/QVCURLHandle.h"

void PresetSharingRegistration::install() {
  QVCURLHandle::ensureGlobalInit();
  PresetSharingHooks::install(
      [](PresetsSharedLoaderDelegate& delegate) {
        // The loader keeps this bare address, so the delegate must outlive it.
        return std::make_unique<PresetsSharedLoader>(&delegate);
      },
      [](std::shared_ptr<CustomPreset> preset) {
        return std::make_unique<PresetsShareViewController>(std::move(preset));
      });
}
