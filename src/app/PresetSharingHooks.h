#pragma once

#include <functional>
#include <memory>
#include <string>

class CustomPreset;
class PresetsSharedLoaderDelegate;

namespace appkit {
class ViewController;
}

// How the effect browser reaches preset sharing, which lives in the sharing layer above the
// application: that layer installs its factories once at start-up. Without them the browser
// says that sharing is not available. Main thread only.
class PresetSharingHooks {
public:
  // One loader of shared presets by code. Destroying it abandons a load in progress: no
  // answer reaches its delegate afterwards.
  class Loader {
  public:
    virtual ~Loader() = default;
    // Answers through the delegate, exactly once per load, on the main thread.
    virtual void loadPresetWithCode(const std::string& code) = 0;
  };

  using LoaderFactory =
      std::function<std::unique_ptr<Loader>(PresetsSharedLoaderDelegate& delegate)>;
  // The panel that uploads a preset and shows its Preset Code; its view goes into the
  // browser's share dialog, and it lives as long as that dialog.
  using SharePanelFactory =
      std::function<std::unique_ptr<appkit::ViewController>(std::shared_ptr<CustomPreset> preset)>;

  static void install(LoaderFactory loaders, SharePanelFactory sharePanels);
  static void uninstall();
  static bool isInstalled();

  // Null when nothing is installed.
  static std::unique_ptr<Loader> makeLoader(PresetsSharedLoaderDelegate& delegate);
  static std::unique_ptr<appkit::ViewController>
  makeSharePanel(std::shared_ptr<CustomPreset> preset);
};
