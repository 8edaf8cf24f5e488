#pragma once

#include "engine/CustomPreset.h"
#include "engine/PresetArchive.h"
#include "platform/foundation/ArchiveElement.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PostProcess;

namespace foundation {
class UndoManager;
}

// Declared for other code; nothing here reads or writes it.
inline constexpr const char* CustomPresetsArrayInfoFileName = "presetsArrayInfo.plist";

// The user's presets and the applied-effect stack, one manager per process.
//
// The preset list lives in the file "presets", the stack (each element a step record or
// a whole CustomPreset) in "SharedCustomPresetsManagerSavedState", both in the
// application-support folder. The list is written after every add, delete, move,
// rename and restore, the stack after every change. Stack changes are undoable through
// the document's undo manager. A damaged file is never overwritten: it is kept beside
// the new one with ".damaged" appended (".damaged-2" and on when earlier ones are there).
// A file that cannot be read at all is left in place and not written in that run. The
// stack is written on a thread of its own (BackgroundFileWriter), so that a change never
// waits for the disk. Main thread only.
class CustomPresetsManager {
public:
  using PresetPtr = std::shared_ptr<CustomPreset>;
  using PresetList = PresetArchive::PresetList;

  static constexpr const char* kPresetsFileName = "presets";
  static constexpr const char* kSavedStateFileName = "SharedCustomPresetsManagerSavedState";
  static constexpr const char* kDamagedFileSuffix = ".damaged";
  // Posted with the manager as object whenever the list was saved.
  static constexpr const char* kPresetsDidChangeNotification =
      "CustomPresetsManagerPresetsDidChangeNotification";
  static constexpr size_t NotFound = static_cast<size_t>(-1);

  // Created on first call from the saved state in the application-support folder.
  static CustomPresetsManager& sharedCustomPresetsManager();

  // A manager whose files live in `folder`; without one nothing is read or written. The
  // saved stack is read now, the preset list on first use.
  explicit CustomPresetsManager(std::optional<std::string> folder);
  ~CustomPresetsManager();
  CustomPresetsManager(const CustomPresetsManager&) = delete;
  CustomPresetsManager& operator=(const CustomPresetsManager&) = delete;

  // ---- the preset list ------------------------------------------------------------------
  // Read from "presets" on first use (empty when there is none). The reference is valid
  // until the list next changes.
  const PresetList& presets();
  size_t presetsCount();
  // The first preset with exactly that name, or null.
  PresetPtr presetWithName(const std::string& name);
  PresetPtr presetWithIndex(size_t index);
  size_t indexOfPreset(const PresetPtr& preset);
  // Appends and saves; nothing for null or a preset already listed.
  void addPreset(PresetPtr preset);
  void deletePreset(const PresetPtr& preset);
  // False unless both indexes are below the count; `to` counts after the removal.
  bool movePresetAtIndex(size_t from, size_t to);
  // Writes "presets" and posts kPresetsDidChangeNotification.
  void savePresets();
  // Writes a backup of the list; posts nothing.
  bool savePresetsAtPaht(const std::string& path, foundation::Error* error = nullptr);
  // Replaces the list with a backup's presets and saves it. A file that is unreadable,
  // foreign, empty or has anything wrong in any preset changes nothing and returns false.
  bool restorePresetsFromPath(const std::string& path, foundation::Error* error = nullptr);
  void resetAllPreviewImages();
  // "Preset N" with the smallest N from 1 that no preset is named.
  std::string generateNameForNewPreset();

  // ---- the applied-effect stack -----------------------------------------------------------
  const foundation::ObjectArray& currentPostProcessesAndPresetsArray() const { return _stack; }
  // Appends the effect's step record (undoable) and saves; nothing for null.
  void pushEffect(PostProcess* effect);
  // Appends the preset itself (undoable) and saves; nothing for null.
  void pushPreset(PresetPtr preset);
  // Removes the last element (undoable) and saves; nothing on an empty stack.
  void removeLastEffectOrPreset();
  // Appends (undoable) and saves: how an undone removal puts its element back.
  void currentPostProcessesAndPresetsArrayPushObject(foundation::ArchiveElement element);
  // Replaces the stack (nothing clears it), undoably, and saves; nothing when the new
  // stack holds the same elements.
  void setCurrentPostProcessesAndPresetsArray(std::optional<foundation::ObjectArray> stack);
  bool canCreatePreset() const { return !_stack.empty(); }
  // A new, unlisted preset of every step on the stack (presets contribute their steps),
  // named `name` or generateNameForNewPreset(); null when there are no steps or more than
  // a preset may hold (CustomPreset::kMaximumSteps).
  PresetPtr createCustomPresetWithName(std::optional<std::string> name = std::nullopt);
  void saveCurrentState();
  // Drops the stack without undo and without saving.
  void resetCurrentState() { _stack.clear(); }

  int64_t maxIndexKeyOfUsedEffect() const { return _maxIndexKeyOfUsedEffect; }
  void setMaxIndexKeyOfUsedEffect(int64_t value) { _maxIndexKeyOfUsedEffect = value; }

  // The document's undo manager (not owned): set it back to null before it goes away.
  foundation::UndoManager* undoManager() const { return _undoManager; }
  void setUndoManager(foundation::UndoManager* undoManager);

  // The files in the folder; nothing without a folder.
  std::optional<std::string> presetsFilePath() const;
  std::optional<std::string> savedStateFilePath() const;

private:
  PresetList& loadedPresets();
  void loadSavedState();
  void registerUndo(std::function<void()> action);
  void appendToStack(foundation::ArchiveElement element);
  static bool handleUnreadableFile(const std::string& path, const foundation::Error& why);
  void reportWriteFailure(const foundation::Error& error);

  std::optional<std::string> _folder;
  std::optional<PresetList> _presets;
  foundation::ObjectArray _stack;
  int64_t _maxIndexKeyOfUsedEffect = 0;
  foundation::UndoManager* _undoManager = nullptr;
  foundation::ObserverToken _renameObserver;
  bool _presetsFileWritable = true;
  bool _savedStateFileWritable = true;
  std::atomic<bool> _writeFailureReported{false};
};
