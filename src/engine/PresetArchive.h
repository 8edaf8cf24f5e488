#pragma once

#include "platform/foundation/ArchiveElement.h"
#include "platform/foundation/Error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CustomPreset;

// Reads and writes the preset archives (keyed archives, KeyedArchiver.h):
// - preset lists: the "presets" file and backups, a root array of "CustomPreset" objects;
// - a single preset archived alone (a root "CustomPreset" object);
// - the preset manager's saved state: a root "CustomPresetsManager" object with the
//   applied-effect stack under "_currentPostProcessesAndPresetsArray" (step records and
//   presets) and an integer under "_maxIndexKeyOfUsedEffect".
// Everything read is untrusted: every element and every field is checked, and a file
// with anything wrong in it is refused whole with an error, never half read.
class PresetArchive {
public:
  static constexpr const char* ErrorDomain = "PresetArchiveErrorDomain";
  enum ErrorCode : int {
    Unreadable = 1, // missing, damaged, foreign, or holding an unusable field
    NotPresets,     // a readable archive whose content is not presets
    WriteFailed,
    FileFailed, // the file could not be opened or read at all (its permissions, the disk)
  };
  static constexpr const char* kManagerClassName = "CustomPresetsManager";
  static constexpr const char* kStackKey = "_currentPostProcessesAndPresetsArray";
  static constexpr const char* kMaxIndexKey = "_maxIndexKeyOfUsedEffect";

  using PresetList = std::vector<std::shared_ptr<CustomPreset>>;
  struct SavedState {
    // Each element is a step record or a CustomPreset.
    foundation::ObjectArray stack;
    int64_t maxIndexKeyOfUsedEffect = 0;
  };

  static bool writePresets(const PresetList& presets, const std::string& path,
                           foundation::Error* error = nullptr);
  // A preset list (possibly empty).
  static std::optional<PresetList> readPresets(const std::string& path,
                                               foundation::Error* error = nullptr);
  // A preset list, or one preset archived alone (as a list of one).
  static std::optional<PresetList> readPresetFile(const std::string& path,
                                                  foundation::Error* error = nullptr);

  static bool writeSavedState(const SavedState& state, const std::string& path,
                              foundation::Error* error = nullptr);
  // The bytes writeSavedState stores at `path`; none when the state cannot be archived.
  static std::optional<std::vector<uint8_t>> savedStateData(const SavedState& state,
                                                            const std::string& path,
                                                            foundation::Error* error = nullptr);
  static std::optional<SavedState> readSavedState(const std::string& path,
                                                  foundation::Error* error = nullptr);

  // Registers the archived classes with the unarchiver (done by every read; idempotent).
  static void registerClasses();
};
