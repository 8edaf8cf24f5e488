/*
 * Keeps the preset list and the stack of applied effects in memory and mirrors both to files. The
 * stack is read on construction, the list on first access through loadedPresets. List changes end
 * in savePresets, which writes at once and then notifies. Stack changes register their reverse,
 * alter the stack and end in saveCurrentState, which encodes at once and queues the bytes for the
 * background writer. A failed read can clear a file's writable flag, after which changes to that
 * part live in memory only. Undo actions and queued writes refer back to the manager, so the
 * destructor settles both.
 */
#include "engine/CustomPresetsManager.h"

#include "engine/CustomPresetStep.h"
#include "engine/PostProcess.h"
#include "platform/foundation/BackgroundFileWriter.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DamagedFile.h"
#include "platform/foundation/UndoManager.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Without a folder the shared manager runs in memory only: both path methods return nothing, and
// loading and saving stop there.
std::optional<std::string> applicationSupportFolder() {
  foundation::Error error;
  std::optional<std::string> folder =
      foundation::Bundle::mainBundle().applicationSupportDirectory(&error);
  if (!folder)
    std::fprintf(stderr, "Unable to find or create application support directory:\n%s\n",
                 error.message.c_str());
  return folder;
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  // The error_code overload reports a failed check as false instead of throwing.
  return fs::exists(path, ec);
}

bool sameElement(const foundation::ArchiveElement& a, const foundation::ArchiveElement& b) {
  // Objects are compared by identity, so two presets with equal steps still differ; step records
  // are compared by value.
  if (a.isObject() || b.isObject()) return a.object() == b.object();
  return a.value() == b.value();
}

bool sameElements(const foundation::ObjectArray& a, const foundation::ObjectArray& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameElement);
}

} // namespace

CustomPresetsManager& CustomPresetsManager::sharedCustomPresetsManager() {
  // Never freed: undo actions and observers may refer to it until the process ends.
  static CustomPresetsManager* shared = new CustomPresetsManager(applicationSupportFolder());
  return *shared;
}

CustomPresetsManager::CustomPresetsManager(std::optional<std::string> folder)
    : _folder(std::move(folder)) {
  loadSavedState();
  // A preset renamed in the list is saved at once.
  _renameObserver = foundation::NotificationCenter::defaultCenter().addObserver(
      CustomPreset::kNameDidChangeNotification, nullptr,
      [this](const foundation::Notification& notification) {
        // If the list has not been read yet, the renamed preset cannot be in it, and there is no
        // reason to load it here.
        if (!_presets) return;
        const bool listed =
            std::any_of(_presets->begin(), _presets->end(), [&](const PresetPtr& preset) {
              // The observer is registered without a particular sender, so unlisted presets, such
              // as a fresh one from createCustomPresetWithName, arrive here too and must not cause
              // a write.
              return preset.get() == notification.object;
            });
        if (listed) savePresets();
      });
}

CustomPresetsManager::~CustomPresetsManager() {
  // The undo actions capture `this` and would otherwise be called on a destroyed manager.
  if (_undoManager) _undoManager->removeAllActionsWithTarget(this);
  // A write still waiting reports its failure to this manager.
  if (const std::optional<std::string> path = savedStateFilePath())
    foundation::BackgroundFileWriter::shared().waitFor(*path);
}

std::optional<std::string> CustomPresetsManager::presetsFilePath() const {
  if (!_folder) return std::nullopt;
  return (fs::path(*_folder) / kPresetsFileName).string();
}

std::optional<std::string> CustomPresetsManager::savedStateFilePath() const {
  if (!_folder) return std::nullopt;
  return (fs::path(*_folder) / kSavedStateFileName).string();
}

// A file read and found damaged is set aside (never over an earlier one) and the run starts
// without it; one that could not be read at all may be fine, so it stays where it is and
// nothing is saved over it in this run. False when the file must not be written.
bool CustomPresetsManager::handleUnreadableFile(const std::string& path,
                                                const foundation::Error& why) {
  if (why.code == PresetArchive::FileFailed) {
    std::fprintf(stderr, "presets: %s\nIt is left as it is; changes are not saved in this run.\n",
                 why.message.c_str());
    return false;
  }
  std::string reason;
  const std::optional<std::string> aside = foundation::setDamagedFileAside(path, &reason);
  const std::string outcome =
      aside ? "it is kept as " + *aside + "; starting without it"
            : "it could not be kept aside (" + reason + "); changes are not saved in this run";
  std::fprintf(stderr, "presets: %s\n%s\n", why.message.c_str(), outcome.c_str());
  // Becomes the file's writable flag: true only once the damaged file has been set aside, so that
  // the next save cannot replace the sole copy.
  return aside.has_value();
}

// Once per run: a read-only folder would otherwise repeat it at every change.
void CustomPresetsManager::reportWriteFailure(const foundation::Error& error) {
  // exchange sets the flag and returns its old value in one step, so two failures at the same
  // moment still print one message.
  if (_writeFailureReported.exchange(true)) return;
  std::fprintf(stderr, "presets: %s\nChanges to the presets may not be kept in this run.\n",
               error.message.c_str());
}

// ---- the preset list ----------------------------------------------------------------------

CustomPresetsManager::PresetList& CustomPresetsManager::loadedPresets() {
  if (_presets) return *_presets;
  // The list exists, empty, before the file is looked at, so a missing or unreadable file leaves
  // an empty list and is not tried again at the next call.
  _presets.emplace();
  const std::optional<std::string> path = presetsFilePath();
  if (!path || !fileExists(*path)) return *_presets;
  foundation::Error error;
  if (std::optional<PresetList> stored = PresetArchive::readPresets(*path, &error))
    *_presets = std::move(*stored);
  else
    _presetsFileWritable = handleUnreadableFile(*path, error);
  return *_presets;
}

const CustomPresetsManager::PresetList& CustomPresetsManager::presets() {
  return loadedPresets();
}

size_t CustomPresetsManager::presetsCount() {
  return loadedPresets().size();
}

CustomPresetsManager::PresetPtr CustomPresetsManager::presetWithName(const std::string& name) {
  for (const PresetPtr& preset : loadedPresets())
    if (preset->name() == name) return preset;
  return nullptr;
}

CustomPresetsManager::PresetPtr CustomPresetsManager::presetWithIndex(size_t index) {
  const PresetList& list = loadedPresets();
  // An index at or past the end, NotFound included, gives null.
  return index < list.size() ? list[index] : nullptr;
}

size_t CustomPresetsManager::indexOfPreset(const PresetPtr& preset) {
  const PresetList& list = loadedPresets();
  const auto found = std::find(list.begin(), list.end(), preset);
  return preset && found != list.end() ? size_t(found - list.begin()) : NotFound;
}

void CustomPresetsManager::addPreset(PresetPtr preset) {
  // Null is tested separately because indexOfPreset answers NotFound for it, which would otherwise
  // let it be appended. The check is on the object, so two presets with the same name are allowed.
  if (!preset || indexOfPreset(preset) != NotFound) return;
  loadedPresets().push_back(std::move(preset));
  savePresets();
}

void CustomPresetsManager::deletePreset(const PresetPtr& preset) {
  if (!preset) return;
  // Copied first: the argument may be a reference into the list itself.
  const PresetPtr doomed = preset;
  std::erase(loadedPresets(), doomed);
  // Saves and notifies even when the preset was not listed.
  savePresets();
}

bool CustomPresetsManager::movePresetAtIndex(size_t from, size_t to) {
  PresetList& list = loadedPresets();
  if (from >= list.size() || to >= list.size()) return false;
  PresetPtr moving = list[from];
  // Erasing first makes `to` the final position: with A, B, C, moving 0 to 2 leaves B, C and then
  // inserts at 2, giving B, C, A. As `to` is below the old count, it is at most the end of the
  // shortened list, where insert is still valid.
  list.erase(list.begin() + std::ptrdiff_t(from));
  list.insert(list.begin() + std::ptrdiff_t(to), std::move(moving));
  savePresets();
  return true;
}

void CustomPresetsManager::savePresets() {
  const std::optional<std::string> path = presetsFilePath();
  // A skipped or failed write does not stop the notification below: the list in memory has changed
  // all the same, and observers must follow it.
  if (path && _presetsFileWritable) {
    foundation::Error error;
    if (!PresetArchive::writePresets(loadedPresets(), *path, &error)) reportWriteFailure(error);
  }
  foundation::NotificationCenter::defaultCenter().post(kPresetsDidChangeNotification, this);
}

bool CustomPresetsManager::savePresetsAtPaht(const std::string& path, foundation::Error* error) {
  // Does not look at the writable flag, so a backup can still be made when the manager's own file
  // must not be touched.
  return PresetArchive::writePresets(loadedPresets(), path, error);
}

bool CustomPresetsManager::restorePresetsFromPath(const std::string& path,
                                                  foundation::Error* error) {
  // The file is read into a separate list and error, which leaves the current list alone until
  // both checks have passed and lets `error` be null.
  foundation::Error failure;
  std::optional<PresetList> restored = PresetArchive::readPresets(path, &failure);
  if (restored && restored->empty())
    failure = {PresetArchive::ErrorDomain, PresetArchive::NotPresets,
               "The preset file " + path + " holds no presets."};
  if (!restored || restored->empty()) {
    if (error) *error = failure;
    return false;
  }
  _presets = std::move(*restored);
  savePresets();
  return true;
}

void CustomPresetsManager::resetAllPreviewImages() {
  // Thumbnails are not stored, so a list that has not been read has none to drop and need not be
  // loaded for this.
  if (!_presets) return;
  for (const PresetPtr& preset : *_presets)
    preset->setPreviewImage(nullptr);
}

std::string CustomPresetsManager::generateNameForNewPreset() {
  // Ends because the list is finite. Gaps are filled: with "Preset 1" and "Preset 3" listed, the
  // result is "Preset 2". The name is not reserved, so two calls without an addPreset between them
  // return the same one.
  for (long number = 1;; ++number) {
    std::string name = "Preset " + std::to_string(number);
    if (!presetWithName(name)) return name;
  }
}

// ---- the applied-effect stack ---------------------------------------------------------------

void CustomPresetsManager::setUndoManager(foundation::UndoManager* undoManager) {
  _undoManager = undoManager;
}

void CustomPresetsManager::registerUndo(std::function<void()> action) {
  // Without an undo manager the action is dropped and the change cannot be undone. Passing `this`
  // as the target is what lets the destructor remove the actions.
  if (_undoManager) _undoManager->registerUndo(this, std::move(action));
}

void CustomPresetsManager::appendToStack(foundation::ArchiveElement element) {
  // Removing the last element reverses this append as long as actions are undone in the opposite
  // order to their registration.
  registerUndo([this] { removeLastEffectOrPreset(); });
  _stack.push_back(std::move(element));
  saveCurrentState();
}

void CustomPresetsManager::pushEffect(PostProcess* effect) {
  if (!effect) return;
  appendToStack(CustomPresetStep::recordForEffect(*effect));
}

void CustomPresetsManager::pushPreset(PresetPtr preset) {
  if (!preset) return;
  appendToStack(std::move(preset));
}

void CustomPresetsManager::currentPostProcessesAndPresetsArrayPushObject(
    foundation::ArchiveElement element) {
  // Saved as well, so that the file agrees with the stack after an undo.
  appendToStack(std::move(element));
}

void CustomPresetsManager::removeLastEffectOrPreset() {
  if (_stack.empty()) return;
  // Copied before pop_back destroys the element, so that the action owns what it puts back. That
  // append registers a removal in turn.
  foundation::ArchiveElement last = _stack.back();
  registerUndo([this, last] { currentPostProcessesAndPresetsArrayPushObject(last); });
  _stack.pop_back();
  saveCurrentState();
}

void CustomPresetsManager::setCurrentPostProcessesAndPresetsArray(
    std::optional<foundation::ObjectArray> stack) {
  foundation::ObjectArray replacement = stack ? std::move(*stack) : foundation::ObjectArray();
  // Keeps an equal stack from adding an undo step that would change nothing.
  if (sameElements(replacement, _stack)) return;
  // The whole old stack is captured, and undoing runs through this same method, which registers
  // the stack it replaces in turn.
  foundation::ObjectArray previous = _stack;
  registerUndo([this, previous] { setCurrentPostProcessesAndPresetsArray(previous); });
  _stack = std::move(replacement);
  saveCurrentState();
}

CustomPresetsManager::PresetPtr
CustomPresetsManager::createCustomPresetWithName(std::optional<std::string> name) {
  foundation::Array steps;
  // Flattens the stack in order: a record, a preset of three steps and another record give five
  // steps. An object that is not a CustomPreset adds nothing.
  for (const foundation::ArchiveElement& element : _stack) {
    if (!element.isObject()) {
      steps.push_back(element.value());
    } else if (auto preset = element.objectAs<CustomPreset>()) {
      const foundation::Array& own = preset->ppStackArray();
      steps.insert(steps.end(), own.begin(), own.end());
    }
  }
  // Never a preset that could not be read back.
  if (steps.empty() || steps.size() > CustomPreset::kMaximumSteps) return nullptr;
  // A name is generated only when none was given, as finding one may load the preset list.
  return std::make_shared<CustomPreset>(std::move(steps),
                                        name ? std::move(*name) : generateNameForNewPreset());
}

void CustomPresetsManager::saveCurrentState() {
  const std::optional<std::string> path = savedStateFilePath();
  if (!path || !_savedStateFileWritable) return;
  foundation::Error error;
  // Encoded before the write is queued, so the bytes show the stack as it is now, whatever happens
  // to it afterwards. _maxIndexKeyOfUsedEffect is stored along with it; its setter does not save,
  // so a new value reaches the file with the next save.
  std::optional<std::vector<uint8_t>> bytes =
      PresetArchive::savedStateData({_stack, _maxIndexKeyOfUsedEffect}, *path, &error);
  if (!bytes) {
    reportWriteFailure(error);
    return;
  }
  foundation::BackgroundFileWriter::shared().write(
      *path, std::move(*bytes), PresetArchive::ErrorDomain, PresetArchive::WriteFailed,
      [this](const foundation::Error& failure) { reportWriteFailure(failure); });
}

void CustomPresetsManager::loadSavedState() {
  const std::optional<std::string> path = savedStateFilePath();
  if (!path) return;
  // An earlier manager on the same folder may have left a write in the queue; reading before it
  // lands would bring back an older stack.
  foundation::BackgroundFileWriter::shared().waitFor(*path);
  if (!fileExists(*path)) return;
  foundation::Error error;
  if (std::optional<PresetArchive::SavedState> state =
          PresetArchive::readSavedState(*path, &error)) {
    _stack = std::move(state->stack);
    _maxIndexKeyOfUsedEffect = state->maxIndexKeyOfUsedEffect;
  } else {
    // The stack stays empty in this case, and a false result stops saveCurrentState for the rest
    // of the run.
    _savedStateFileWritable = handleUnreadableFile(*path, error);
  }
}
