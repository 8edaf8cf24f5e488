/*
 * Answers questions about the photo's host from the shared plug-in session, combined with this
 * object's own applied_ and hostEnded_ flags. setApplied must come before endSession, which
 * chooses between applying and cancelling by that flag. A preset can go out through the writer
 * installed in the session or through recordAppliedPreset; both end in writeAppliedPresetToPath.
 */
#include "app/HandOffState.h"

#include "engine/CustomPresetsManager.h"
#include "engine/PresetArchive.h"
#include "platform/services/QVSPluginModeManager.h"

#include <cstdio>
#include <filesystem>

namespace app {

namespace {

services::QVSPluginModeManager& session() {
  return services::QVSPluginModeManager::sharedManager();
}

} // namespace

bool HandOffState::isPluginMode() const {
  return session().isPluginMode();
}

std::string HandOffState::savePath() const {
  return session().savePath();
}

// The paths are compared as text, so another spelling of the same file does not match. Once the
// host has ended, even savePath() itself gives false.
bool HandOffState::returnsToHost(const std::string& path) const {
  return handsBackToHost() && path == savePath();
}

std::string HandOffState::titleFor(const std::string& fallback) const {
  std::string hostName = session().originalImageName();
  return isPluginMode() && !hostName.empty() ? hostName : fallback;
}

bool HandOffState::shouldProcessAutomatically() const {
  return session().shouldProcessAutomatically();
}

void HandOffState::endSession() const {
  if (!isPluginMode()) return;
  if (applied_)
    session().applyPluginMode();
  else
    session().cancelPluginMode();
}

void HandOffState::installPresetWriter() const {
  // The lambda captures nothing, so it does not depend on this object's lifetime.
  session().setPresetWriter([](const std::string& path) { return writeAppliedPresetToPath(path); });
}

bool HandOffState::recordAppliedPreset(std::string* reason) const {
  const std::string path = session().presetPath();
  if (!isPluginMode() || path.empty()) return true;
  // The check compares the files themselves, so a link to the photo is caught too. With no preset
  // file there yet it yields false and writing goes ahead.
  std::error_code ec;
  // Never written over the photo it came with.
  if (std::filesystem::equivalent(path, session().imagePath(), ec)) {
    if (reason) *reason = "The preset file named is the photo itself.";
    return false;
  }
  return writeAppliedPresetToPath(path, reason);
}

bool HandOffState::writeAppliedPresetToPath(const std::string& path, std::string* reason) {
  auto& presets = CustomPresetsManager::sharedCustomPresetsManager();
  // Nothing to record is no failure: the host keeps its action without a preset.
  if (!presets.canCreatePreset()) return true;
  auto preset = presets.createCustomPresetWithName(std::nullopt);
  if (!preset) return true;
  foundation::Error error;
  if (PresetArchive::writePresets({preset}, path, &error)) return true;
  std::fprintf(stderr, "Lumiscope Pro: cannot record the preset in %s: %s\n", path.c_str(),
               error.message.c_str());
  if (reason) *reason = error.message;
  return false;
}

} // namespace app
