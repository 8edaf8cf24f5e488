#pragma once

#include <memory>
#include <optional>
#include <string>

class CustomPreset;

namespace services {
class QVSPluginModeManager;
}

namespace app {

// A host plug-in replaying a recorded action starts the application to apply a preset to
// its image with nothing shown: the preset file's looks are rendered over the image, which
// is written back in place (as TIFF when its own type cannot be written), and the process
// ends with the status the host waits for. A preset that cannot be used leaves the image
// untouched; why goes to standard error. Needs no display.
class PluginAutomaticProcessing {
public:
  // The status host plug-ins wait for, whatever the outcome.
  static constexpr int kExitStatus = 112;
  // Applies the session's preset to the session's image; answers the exit status.
  static int run(services::QVSPluginModeManager& session);
  // Applies one preset file to one photo in place; false with `message` set when the photo
  // was left unchanged.
  static bool applyPresetFileToPhoto(const std::string& presetPath, const std::string& photoPath,
                                     std::string* message);
  // The one preset a plug-in preset file holds, with every look it names known here.
  static std::shared_ptr<CustomPreset> readPresetFile(const std::string& presetPath,
                                                      std::string* message);
  // What `lumiscope --help` prints.
  static std::string usageText();
};

} // namespace app
