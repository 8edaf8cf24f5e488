/*
 * Carries one host editing session from the command line to its end. The parsed arguments decide
 * whether a session can begin, beginSession copies the image aside, and apply or cancel then
 * closes the session by filling outcome_, which blocks a second ending. beginSession has to run
 * before anything writes to the image, or the copy would already hold the edit. One non-recursive
 * mutex guards all the state, so the preset writer and the end observer are copied under the lock
 * and called after it is released.
 */
#include "platform/services/QVSPluginModeManager.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PrivateTempFolder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace services {

namespace {

namespace fs = std::filesystem;

// Compares in blocks of 16384 bytes: two 40000-byte files take reads of 16384, 16384 and 7232, and
// the short read sets end-of-file and stops the loop. A file that cannot be opened counts as
// different, so a deleted image is still put back on cancel.
bool sameBytes(const std::string& a, const std::string& b) {
  std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
  if (!first || !second) return false;
  char x[1 << 14], y[1 << 14];
  while (first && second) {
    first.read(x, sizeof x);
    second.read(y, sizeof y);
    if (first.gcount() != second.gcount()) return false;
    if (!std::equal(x, x + first.gcount(), y)) return false;
  }
  // A read error stops the loop without end-of-file, and then the files count as different.
  return first.eof() && second.eof();
}

// Whether the two names reach one file (also through links), or name one file to be.
bool namesSameFile(const std::string& a, const std::string& b) {
  // equivalent fails when a file does not exist, which is normal for a preset not yet written. The
  // normalised absolute paths then decide: "/tmp/x/../a.jpg" and "/tmp/a.jpg" are the same.
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  const fs::path first = fs::absolute(a, ec).lexically_normal();
  return !ec && first == fs::absolute(b, ec).lexically_normal();
}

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

// For "a.jpg -QVPluginMode -QVPresetPath p b.jpg" the positional list is a.jpg, b.jpg; the first
// becomes imagePath_ and `remaining` receives only b.jpg.
void QVSPluginModeManager::configureWithArguments(const std::vector<std::string>& arguments,
                                                  std::vector<std::string>* remaining) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> positional;
  std::string firstHostArgument;
  usageProblem_.clear();
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-QVPluginMode") pluginMode_ = true;
    if (argument == "-QVShouldProcessAutomatically") processAutomatically_ = true;
    if (argument == "-QVAperturePluginOwner") apertureOwner_ = true;
    // Only the first host argument is kept, to be named in the usage message. It cannot be judged
    // here, because -QVPluginMode may still follow.
    if ((isHostFlag(argument) || isHostPair(argument)) && argument != "-QVPluginMode" &&
        firstHostArgument.empty())
      firstHostArgument = argument;
    if (isHostFlag(argument)) continue;
    if (isHostPair(argument)) {
      // A pair without its value is dropped rather than taking the next flag as value.
      if (i + 1 < arguments.size() && !isHostFlag(arguments[i + 1])) {
        (argument == "-QVPresetPath" ? presetPath_ : originalImageName_) = arguments[i + 1];
        ++i;
      } else if (usageProblem_.empty()) {
        usageProblem_ = argument + " needs a value";
      }
      continue;
    }
    positional.push_back(argument);
  }
  // Runs after the whole list is read and replaces a "needs a value" message, since outside
  // plug-in mode the argument itself is the problem.
  if (!pluginMode_ && !firstHostArgument.empty())
    usageProblem_ = firstHostArgument + " is for plug-in mode only (-QVPluginMode)";
  // Outside plug-in mode the first path stays in the list, so the caller sees it as an ordinary
  // argument.
  if (pluginMode_ && !positional.empty()) {
    imagePath_ = positional.front();
    positional.erase(positional.begin());
  }
  if (remaining) *remaining = std::move(positional);
}

void QVSPluginModeManager::resetForTesting() {
  std::lock_guard lock(mutex_);
  pluginMode_ = processAutomatically_ = apertureOwner_ = false;
  sessionEndObserver_ = nullptr;
  imagePath_.clear();
  presetPath_.clear();
  originalImageName_.clear();
  usageProblem_.clear();
  outcome_.clear();
  presetWriter_ = nullptr;
  dropBackup();
}

std::string QVSPluginModeManager::usageProblem() const {
  std::lock_guard lock(mutex_);
  return usageProblem_;
}

bool QVSPluginModeManager::beginSession() {
  std::lock_guard lock(mutex_);
  // A copy already held is not overwritten: a second call answers false without a message and the
  // first copy stays the one to restore.
  if (!pluginMode_ || imagePath_.empty() || !backupPath_.empty()) return false;
  fs::path backup = foundation::PrivateTempFolder::uniqueFilePath("host-image", ".original");
  std::error_code ec;
  if (backup.empty() ||
      !fs::copy_file(imagePath_, backup, fs::copy_options::overwrite_existing, ec)) {
    // Printed before the clean-up below, which reuses `ec` and would replace the reason. With no
    // private folder nothing was copied, `ec` is clear and the fixed text is shown.
    std::fprintf(stderr, "Lumiscope Pro: cannot keep a copy of %s: %s\n", imagePath_.c_str(),
                 ec ? ec.message().c_str() : "no private folder");
    if (!backup.empty()) fs::remove(backup, ec);
    return false;
  }
  backupPath_ = backup.string();
  return true;
}

void QVSPluginModeManager::setPresetWriter(PresetWriter writer) {
  std::lock_guard lock(mutex_);
  presetWriter_ = std::move(writer);
}

bool QVSPluginModeManager::isPluginMode() const {
  std::lock_guard lock(mutex_);
  return pluginMode_;
}

std::string QVSPluginModeManager::imagePath() const {
  std::lock_guard lock(mutex_);
  return imagePath_;
}

// The result replaces the image in place, so both paths are one.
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

bool QVSPluginModeManager::isAperturePluginOwner() const {
  std::lock_guard lock(mutex_);
  return apertureOwner_;
}

void QVSPluginModeManager::setSessionEndObserver(SessionEndObserver observer) {
  std::lock_guard lock(mutex_);
  sessionEndObserver_ = std::move(observer);
}

// Works in three stages: read the state under the lock, write the preset without it, then take the
// lock again to close the session. Answers false outside plug-in mode or once an outcome is set.
bool QVSPluginModeManager::applyPluginMode() {
  PresetWriter writer;
  std::string presetPath;
  {
    std::lock_guard lock(mutex_);
    if (!pluginMode_ || !outcome_.empty()) return false;
    writer = presetWriter_;
    presetPath = presetPath_;
  }
  // Outside the lock: the writer may ask this manager about the session. A host that gets
  // no preset would record an action that cannot replay the edit: the session is cancelled.
  // A preset path naming the image itself is never written over it.
  if (!presetPath.empty() && namesSameFile(presetPath, imagePath())) {
    std::fprintf(stderr, "Lumiscope Pro: the preset path %s is the image: the edit is cancelled\n",
                 presetPath.c_str());
    cancelPluginMode();
    return false;
  }
  // With no preset path or no writer installed, this step is skipped and the session can still be
  // applied.
  if (!presetPath.empty() && writer && !writer(presetPath)) {
    std::fprintf(stderr, "Lumiscope Pro: the preset %s cannot be written: the edit is cancelled\n",
                 presetPath.c_str());
    cancelPluginMode();
    return false;
  }
  SessionEndObserver observer;
  {
    std::lock_guard lock(mutex_);
    // Checked again because a cancel may have ended the session while the writer ran unlocked;
    // that outcome then stands.
    if (!endSession("applied")) return false;
    dropBackup();
    observer = sessionEndObserver_;
  }
  if (observer) observer(true);
  return true;
}

void QVSPluginModeManager::cancelPluginMode() {
  SessionEndObserver observer;
  {
    std::lock_guard lock(mutex_);
    // Returning here on a second call keeps the observer from being told twice. The restore must
    // come before dropBackup, which deletes the copy it reads.
    if (!endSession("cancelled")) return;
    restoreOriginalImage();
    dropBackup();
    observer = sessionEndObserver_;
  }
  if (observer) observer(false);
}

std::string QVSPluginModeManager::sessionOutcome() const {
  std::lock_guard lock(mutex_);
  return outcome_;
}

// The single gate for both endings: the first caller sets the outcome and later ones get false.
// The caller must hold mutex_, as for restoreOriginalImage and dropBackup.
bool QVSPluginModeManager::endSession(const char* outcome) {
  if (!pluginMode_ || !outcome_.empty()) return false;
  outcome_ = outcome;
  return true;
}

// The host reads any change of its file as an apply: the copy goes back into a new file
// beside it, which replaces it in one step.
void QVSPluginModeManager::restoreOriginalImage() {
  // An unchanged image is left untouched, so its file is not replaced for nothing. Without a copy
  // there is nothing to restore.
  if (backupPath_.empty() || sameBytes(backupPath_, imagePath_)) return;
  std::string reason;
  if (!foundation::replaceFileWithCopy(backupPath_, imagePath_, &reason))
    std::fprintf(stderr, "Lumiscope Pro: cannot put back the original of %s: %s\n",
                 imagePath_.c_str(), reason.c_str());
}

void QVSPluginModeManager::dropBackup() {
  if (backupPath_.empty()) return;
  std::error_code ec;
  fs::remove(backupPath_, ec);
  // An empty path means no copy is held, which lets beginSession make a new one after
  // resetForTesting.
  backupPath_.clear();
}

} // namespace services
