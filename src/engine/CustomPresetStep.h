#pragma once

#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"

#include <optional>
#include <string>

class PostProcess;

// Keys of a step record (one applied effect): the effect's display name, the values of
// its first and second parameter and its centre, each number a float.
inline constexpr const char* CustomPresetEffectNameKey = "EffectName";
inline constexpr const char* CustomPresetParam1NumberValueKey = "Param1NumberValue";
inline constexpr const char* CustomPresetParam2NumberValueKey = "Param2NumberValue";
inline constexpr const char* CustomPresetCenterEffectXValueKey = "CenterEffectXValueKey";
inline constexpr const char* CustomPresetCenterEffectYValueKey = "CenterEffectYValueKey";

// Step records: dictionaries that say which effect was applied with which values. They
// travel through the applied-effect stack, presets, archives and shared preset files,
// so everything read from outside goes through `validatedRecord` first, and values are
// clamped again whenever a record is applied to an effect.
class CustomPresetStep {
public:
  // The record of `effect` as it stands: its name; each parameter it has, within its
  // range (left out when not finite); its centre, within 0..1, when it supports one.
  // Numbers are stored as floats.
  static foundation::Value recordForEffect(PostProcess& effect);

  // The record rebuilt from its known keys, numbers as floats; nothing, with `problem`
  // set, unless it is a dictionary with a non-empty "EffectName" string, parameters that
  // are finite numbers, and either both centre coordinates (finite, within 0..1) or none.
  static std::optional<foundation::Value> validatedRecord(const foundation::Value& record,
                                                          std::string* problem = nullptr);
  // Every record validated; `problem` names the first bad one by its position (from 1).
  static std::optional<foundation::Array> validatedRecords(const foundation::Array& records,
                                                           std::string* problem = nullptr);

  // The "EffectName" string, empty when missing.
  static std::string effectName(const foundation::Value& record);

  // What applying a record changed, so that the effect can be put back afterwards.
  struct SavedSettings {
    std::optional<double> param1;
    std::optional<double> param2;
    std::optional<graphics::Point> center;
  };
  // Gives `effect` the record's values: each parameter the effect has and the record
  // holds, clamped to the parameter's range; the centre, clamped to 0..1, when the
  // effect supports one and the record holds both coordinates. Non-numbers are skipped.
  static SavedSettings applyToEffect(const foundation::Value& record, PostProcess& effect);
  static void restoreEffect(PostProcess& effect, const SavedSettings& saved);
};
