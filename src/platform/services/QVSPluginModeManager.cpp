#include "platform/services/QVSPluginModeManager.h"

namespace services {

namespace {

bool isHostFlag(const std::string& argument) {
  return argument == "-QVPluginMode" || argument == "-QVPhotoshopPluginOwner" ||
         argument == "-QVAperturePluginOwner" || argument == "-QVShouldProcessAutomatically";
}

bool isHostPair(const std::string& argument) {
  return argument == "-QVPresetPath" || argument == "-QVPluginOriginalImageName";
}

} // namespace

QVSPluginModeManager& QVSPluginModeManager::sharedManager() {
  static QVSPluginModeManager manager;
  return manager;
}

void QVSPluginModeManager::configureWithArguments(const std::vector<std::string>& arguments,
                                                  std::vector<std::string>* remaining) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> positional;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-QVPluginMode") pluginMode_ = true;
    if (argument == "-QVShouldProcessAutomatically") processAutomatically_ = true;
    if (isHostFlag(argument)) continue;
    if (isHostPair(argument)) {
      // A pair without its value is dropped rather than taking the next flag as value.
      if (i + 1 < arguments.size() && !isHostFlag(arguments[i + 1])) {
        (argument == "-QVPresetPath" ? presetPath_ : originalImageName_) = arguments[i + 1];
        ++i;
      }
      continue;
    }
    positional.push_back(argument);
  }
  if (pluginMode_ && !positional.empty()) {
    imagePath_ = positional.front();
    positional.erase(positional.begin());
  }
  if (remaining) *remaining = std::move(positional);
}

void QVSPluginModeManager::resetForTesting() {
  std::lock_guard lock(mutex_);
  pluginMode_ = processAutomatically_ = false;
  imagePath_.clear();
  presetPath_.clear();
  originalImageName_.clear();
  outcome_.clear();
}

bool QVSPluginModeManager::isPluginMode() const {
  std::lock_guard lock(mutex_);
  return pluginMode_;
}

std::string QVSPluginModeManager::imagePath() const {
  std::lock_guard lock(mutex_);
  return imagePath_;
}

std::string QVSPluginModeManager::savePath() const {
  return imagePath();
}

std::string QVSPluginModeManager::originalImageName() const {
  std::lock_guard lock(mutex_);
  return originalImageName_;
}

std::string QVSPluginModeManager::presetPath() const {
  std::lock_guard lock(mutex_);
  return presetPath_;
}

bool QVSPluginModeManager::shouldProcessAutomatically() const {
  std::lock_guard lock(mutex_);
  return processAutomatically_;
}

void QVSPluginModeManager::applyPluginMode() {
  endSession("applied");
}

void QVSPluginModeManager::cancelPluginMode() {
  endSession("cancelled");
}

std::string QVSPluginModeManager::sessionOutcome() const {
  std::lock_guard lock(mutex_);
  return outcome_;
}

void QVSPluginModeManager::endSession(const char* outcome) {
  std::lock_guard lock(mutex_);
  if (!pluginMode_ || !outcome_.empty()) return;
  outcome_ = outcome;
}

} // namespace services
