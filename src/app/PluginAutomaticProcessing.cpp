/*
 * Applies a preset file to a photo without a window and reports the outcome to the plug-in
 * session. Control runs from run to applyPresetFileToPhoto, which has readPresetFile check the
 * preset before the photo is opened, then opens, renders and writes the photo over its own path.
 * Failures travel back as a message text, which run prints to standard error and uses to choose
 * between applying and cancelling the session.
 */
#include "app/PluginAutomaticProcessing.h"

#include "app/PhotoFile.h"
#include "engine/CustomPreset.h"
#include "engine/CustomPresetStep.h"
#include "engine/DetachedRender.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "engine/PresetArchive.h"
#include "engine/StreamedPhoto.h"
#include "engine/TransparencyPlane.h"
#include "platform/foundation/Utf8.h"
#include "platform/services/QVSPluginModeManager.h"

#include <cstdio>

namespace app {

// The answer of applyPresetFileToPhoto is not looked at here: an empty message means success. Each
// failure path below must therefore set a non-empty message, or the session would be applied for a
// photo that was not written.
int PluginAutomaticProcessing::run(services::QVSPluginModeManager& session) {
  std::string message;
  if (session.imagePath().empty())
    message = "no image was given";
  else if (session.presetPath().empty())
    message = "no preset was given (-QVPresetPath)";
  else
    applyPresetFileToPhoto(session.presetPath(), session.imagePath(), &message);
  if (!message.empty())
    std::fprintf(stderr, "Lumiscope Pro: automatic processing left %s unchanged: %s\n",
                 session.imagePath().empty() ? "the image" : session.imagePath().c_str(),
                 message.c_str());
  // The session ends as an interactive one would: applied when the image was written.
  if (message.empty())
    session.applyPluginMode();
  else
    session.cancelPluginMode();
  // The status is the same for success and failure, so the difference shows only in the session's
  // ending and in the message.
  return kExitStatus;
}

std::shared_ptr<CustomPreset>
PluginAutomaticProcessing::readPresetFile(const std::string& presetPath, std::string* message) {
  foundation::Error error;
  auto presets = PresetArchive::readPresetFile(presetPath, &error);
  if (!presets) {
    *message = "the preset " + presetPath + " cannot be read: " + error.message;
    return nullptr;
  }
  // An empty file and one with several presets are both refused, since there would be no single
  // preset to choose.
  if (presets->size() != 1) {
    *message = "the preset file " + presetPath + " holds " + std::to_string(presets->size()) +
               " presets instead of one";
    return nullptr;
  }
  std::shared_ptr<CustomPreset> preset = presets->front();
  const foundation::Array& steps = preset->ppStackArray();
  if (steps.empty()) {
    *message = "the preset " + presetPath + " holds no looks";
    return nullptr;
  }
  auto& engine = PostProcessesManager::sharedPostProcessesManager();
  // Looks up each step's look before anything is rendered, so an unknown one in the last step
  // still stops the run with the photo untouched. Steps are counted from 1 in the message: index 2
  // is reported as step 3.
  for (size_t i = 0; i < steps.size(); ++i) {
    std::string name = CustomPresetStep::effectName(steps[i]);
    PostProcess* effect = engine.postProcessWithName(name);
    // The name comes from the preset file and may hold anything, so a printable excerpt goes into
    // the message.
    if (!effect) {
      *message = "step " + std::to_string(i + 1) + " of the preset names an unknown look \"" +
                 foundation::printableExcerpt(name) + "\"";
      return nullptr;
    }
  }
  return preset;
}

bool PluginAutomaticProcessing::applyPresetFileToPhoto(const std::string& presetPath,
                                                       const std::string& photoPath,
                                                       std::string* message) {
  std::shared_ptr<CustomPreset> preset = readPresetFile(presetPath, message);
  if (!preset) return false;
  // No window, no canvas to spare: the host's document is rendered at its own size, read,
  // rendered and written the lean way a photo written and forgotten allows. The looks see
  // it as the window shows it, flattened onto white; its transparency goes back with the
  // result.
  StreamedPhoto::OpenOptions options;
  // Without this the photo could come reduced to the editor's working size, and the smaller
  // picture would replace the host's document.
  options.fullSize = true;
  options.keepsTransparency = true;
  foundation::Error error;
  std::unique_ptr<StreamedPhoto> photo = StreamedPhoto::open(photoPath, &error, options);
  if (!photo) {
    *message = "the image cannot be read: " + error.message;
    return false;
  }
  photo->setHandsBack();
  // A save in place, as the window's Apply writes it: the file keeps its form and profile.
  const foundation::Value properties =
      PhotoFile::propertiesForSaving(photo->sourceProperties(), nullptr);
  // The render is built from the preset, which the shared pointer above keeps alive until this
  // function returns.
  const DetachedRender render(PostProcessesManager::sharedPostProcessesManager(), *preset);
  // Source and destination are the same path. When handBackType falls back to TIFF, as for camera
  // raw, the content changes type but the file name stays.
  switch (render.renderInto(*photo, photoPath, PhotoFile::handBackType(photo->type()), properties,
                            &error)) {
  case StreamedPhoto::Outcome::Written:
    return true;
  case StreamedPhoto::Outcome::ReadFailed:
    *message = "the image cannot be read: " + error.message;
    return false;
  // A render can fail without an error text, so the message has a form that does not end in an
  // empty reason.
  case StreamedPhoto::Outcome::RenderFailed:
    *message = error.message.empty() ? "the preset could not be rendered"
                                     : "the preset could not be rendered: " + error.message;
    return false;
  // Any outcome not named above is reported as a failed write, including one added to the enum
  // later.
  default:
    *message = "the image cannot be written: " + error.message;
    return false;
  }
}

// The exit status 112 is spelled out in this text and not taken from kExitStatus, so a change to
// the constant has to be repeated here. The same care applies to the argument names, which are
// plain text too.
std::string PluginAutomaticProcessing::usageText() {
  return "Usage: lumiscope [PHOTO...]\n"
         "       lumiscope IMAGE -QVPluginMode [-QVPresetPath PRESET] "
         "[-QVShouldProcessAutomatically]\n"
         "                 [-QVPluginOriginalImageName NAME] "
         "[-QVPhotoshopPluginOwner | -QVAperturePluginOwner]\n"
         "\n"
         "Opens the photos given. Without one it reopens the photo opened last, or\n"
         "shows the start window when there is no recent photo.\n"
         "\n"
         "Plug-in mode (how host plug-ins start the editor):\n"
         "  IMAGE -QVPluginMode     edit IMAGE and hand it back: Apply writes the edited\n"
         "                          photo over IMAGE (as TIFF when its type cannot be\n"
         "                          written), Cancel leaves IMAGE exactly as it was.\n"
         "  -QVPresetPath PRESET    on Apply, the looks applied are recorded in PRESET.\n"
         "  -QVPluginOriginalImageName NAME   the name shown as the window title.\n"
         "  -QVPhotoshopPluginOwner, -QVAperturePluginOwner   the host that started it.\n"
         "\n"
         "Automatic processing (no window, no display needed):\n"
         "  lumiscope IMAGE -QVPluginMode -QVPresetPath PRESET -QVShouldProcessAutomatically\n"
         "                          applies the preset file PRESET to IMAGE in place and\n"
         "                          ends. A preset that cannot be read or names an unknown\n"
         "                          look leaves IMAGE unchanged and says why on standard\n"
         "                          error.\n"
         "\n"
         "The program ends with exit status 112 after plug-in mode and automatic\n"
         "processing, as the host plug-ins expect; with 2 for arguments it cannot follow\n"
         "(a host argument without -QVPluginMode, -QVPresetPath without its value, a\n"
         "second image in plug-in mode).\n"
         "\n"
         "  -h, --help              show this text.\n";
}

} // namespace app
