#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace services {

// Plug-in mode: the application was started by a host plug-in to edit one image and hand
// it back. The host passes the image path first, then flags ("-QVPluginMode",
// "-QVPhotoshopPluginOwner", "-QVAperturePluginOwner", "-QVShouldProcessAutomatically")
// and pairs ("-QVPresetPath" path, "-QVPluginOriginalImageName" name). The edited image is
// written back over the image path. Thread-safe.
class QVSPluginModeManager {
public:
  static QVSPluginModeManager& sharedManager();

  // Reads the process arguments (without the program name). Arguments that are not the
  // host's stay in `remaining`, in order, when it is given.
  void configureWithArguments(const std::vector<std::string>& arguments,
                              std::vector<std::string>* remaining = nullptr);
  void resetForTesting();

  bool isPluginMode() const;
  // The image to edit; empty outside plug-in mode or when the host gave none.
  std::string imagePath() const;
  // Where the result goes: the image the host waits for.
  std::string savePath() const;
  // The name the host shows for the image; empty when it gave none.
  std::string originalImageName() const;
  std::string presetPath() const;
  bool shouldProcessAutomatically() const;

  // The session ends once, either way, just before the process ends.
  void applyPluginMode();
  void cancelPluginMode();
  // "applied", "cancelled" or empty while the session is open.
  std::string sessionOutcome() const;

private:
  QVSPluginModeManager() = default;
  void endSession(const char* outcome);

  mutable std::mutex mutex_;
  bool pluginMode_ = false;
  bool processAutomatically_ = false;
  std::string imagePath_;
  std::string presetPath_;
  std::string originalImageName_;
  std::string outcome_;
};

} // namespace services
