#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CustomPreset;
class PostProcessesManager;

// The shared preset file: an XML property list whose root dictionary holds the preset's
// name and steps and the name and version of the program that wrote it. Its Preset Code is
// the CRC-32 of its bytes.
class SharedPresetFile {
public:
  static constexpr const char* kNameKey = "k_preset_name";
  static constexpr const char* kStackKey = "k_preset_pp_stack_array";
  static constexpr const char* kBundleVersionKey = "k_preset_bundle_version";
  static constexpr const char* kBundleNameKey = "k_Preset_Bundle_Name";
  // Only files of programs whose name begins so are read.
  static constexpr const char* kProductPrefix = "Lumiscope";
  // What a file may hold at most when it comes back.
  static constexpr size_t kMaxBytes = 1024 * 1024;
  static constexpr size_t kMaxSteps = 1000;

  // The root dictionary for `preset`, with the running program's name and version.
  static foundation::Value dictionaryForPreset(const CustomPreset& preset);
  // Its bytes as written and uploaded; empty when the preset cannot be stored.
  static std::vector<uint8_t> bytesForPreset(const CustomPreset& preset);

  // A file read back. `failureKey` is the message key of why it was refused; otherwise
  // `preset` holds a new preset with the file's steps, each parameter within its effect's
  // range.
  struct Reading {
    std::shared_ptr<CustomPreset> preset;
    std::string failureKey;
  };
  // Checks everything a downloaded file could get wrong: size, its checksum against
  // `code`, property-list shape, types, finite numbers, the writer's name and version
  // against `applicationVersion`, and every effect against `effects`.
  static Reading presetFromBytes(const std::vector<uint8_t>& bytes, const std::string& code,
                                 const std::string& applicationVersion,
                                 PostProcessesManager& effects);

  // x.y.z as x * 10000 + y * 100 + z; each part is its leading digits (0 without any),
  // missing parts count 0, a fourth and later parts are ignored, and a "." that would end
  // an empty part stays in it. Parts of 100 or more spill over (1.100 is 2.0).
  static int64_t integerFromVersionString(const std::string& version);
};
