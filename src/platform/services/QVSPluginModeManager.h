#pragma once

#include <functional>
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
  // Why the arguments last read cannot be followed (a host argument outside plug-in mode, a
  // pair without its value); empty when they can.
  std::string usageProblem() const;

  // Keeps a private copy of the host's image as it is now, so that a cancelled session
  // can hand the file back byte for byte, whatever was written to it meanwhile. False
  // (with the reason on standard error) when no copy could be made.
  bool beginSession();
  // Writes the applied looks as a preset file to the path it is given (nothing when there
  // is nothing to record); false when it could not be written. Installed by the
  // application, called by applyPluginMode.
  using PresetWriter = std::function<bool(const std::string& path)>;
  void setPresetWriter(PresetWriter writer);

  bool isPluginMode() const;
  // The image to edit; empty outside plug-in mode or when the host gave none.
  std::string imagePath() const;
  // Where the result goes: the image the host waits for.
  std::string savePath() const;
  // The name the host shows for the image; empty when it gave none.
  std::string originalImageName() const;
  std::string presetPath() const;
  bool shouldProcessAutomatically() const;
  // Started by the photo manager's edit plug-in ("-QVAperturePluginOwner").
  bool isAperturePluginOwner() const;

  // Told once, after the session ended either way (true for apply); installed by the
  // application to tell the host plug-in on the session bus.
  using SessionEndObserver = std::function<void(bool applied)>;
  void setSessionEndObserver(SessionEndObserver observer);

  // The session ends once, either way, just before the process ends. Apply records the
  // preset at the preset path (the edited image is already written to savePath); when the
  // preset cannot be written the session is cancelled instead and apply answers false.
  // Cancel puts the host's image back as it was at beginSession when anything changed it.
  bool applyPluginMode();
  void cancelPluginMode();
  // "applied", "cancelled" or empty while the session is open.
  std::string sessionOutcome() const;

private:
  QVSPluginModeManager() = default;
  bool endSession(const char* outcome);
  void restoreOriginalImage();
  void dropBackup();

  mutable std::mutex mutex_;
  bool pluginMode_ = false;
  bool processAutomatically_ = false;
  bool apertureOwner_ = false;
  SessionEndObserver sessionEndObserver_;
  std::string imagePath_;
  std::string presetPath_;
  std::string originalImageName_;
  std::string usageProblem_;
  std::string outcome_;
  std::string backupPath_;
  PresetWriter presetWriter_;
};

} // namespace services
