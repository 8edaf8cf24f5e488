/*
 * Holds two process-wide factories and builds shared-preset loaders and share panels through them.
 * install sets both at once, uninstall empties both, and the two make methods return null while
 * their factory is empty.
 */
#include "app/PresetSharingHooks.h"

#include "platform/appkit/ViewController.h"

namespace {

// A function-local static is constructed on first use, so install works even during static
// initialisation.
PresetSharingHooks::LoaderFactory& loaderFactory() {
  static PresetSharingHooks::LoaderFactory factory;
  return factory;
}

PresetSharingHooks::SharePanelFactory& sharePanelFactory() {
  static PresetSharingHooks::SharePanelFactory factory;
  return factory;
}

} // namespace

void PresetSharingHooks::install(LoaderFactory loaders, SharePanelFactory sharePanels) {
  loaderFactory() = std::move(loaders);
  sharePanelFactory() = std::move(sharePanels);
}

void PresetSharingHooks::uninstall() {
  install(nullptr, nullptr);
}

bool PresetSharingHooks::isInstalled() {
  return loaderFactory() && sharePanelFactory();
}

std::unique_ptr<PresetSharingHooks::Loader>
PresetSharingHooks::makeLoader(PresetsSharedLoaderDelegate& delegate) {
  // The test matters: calling an empty std::function throws std::bad_function_call.
  return loaderFactory() ? loaderFactory()(delegate) : nullptr;
}

std::unique_ptr<appkit::ViewController>
PresetSharingHooks::makeSharePanel(std::shared_ptr<CustomPreset> preset) {
  return sharePanelFactory() ? sharePanelFactory()(std::move(preset)) : nullptr;
}
