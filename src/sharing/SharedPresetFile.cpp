/*
 * Turns a preset into a property list and reads one back. Reading goes from cheap to costly: size
 * and checksum on the raw bytes, then a bounded parse, the root's shape, the writer's name and
 * version, and finally each step against the known effects. The first test that fails ends the
 * reading with a message key and no preset, so a file is taken whole or not at all.
 */
#include "sharing/SharedPresetFile.h"

#include "engine/CustomPreset.h"
#include "engine/CustomPresetStep.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessParameter.h"
#include "engine/PostProcessesManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "sharing/Crc32.h"

#include <algorithm>
#include <limits>

namespace {

using foundation::Value;

constexpr const char* kIncompatible = "kStringIncompatiblePresetText";
constexpr const char* kNoEffect = "kStringNoEffectWithName";

SharedPresetFile::Reading refused(const char* key) {
  return {nullptr, key};
}

// Leading decimal digits; saturates rather than overflowing on absurd input.
int64_t leadingNumber(const std::string& part) {
  // The largest weight is 10000, so three saturated parts add up to about half of the int64_t
  // range and the sum cannot overflow; nor can value * 10 here.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 20000;
  int64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') break;
    value = std::min(kLimit, value * 10 + (c - '0'));
  }
  return value;
}

// A dot closes a part only when the part has text. "1..2" gives "1" and ".2", and the second
// counts as 0 because it has no leading digit.
std::vector<std::string> versionParts(const std::string& version) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : version) {
    if (c == '.' && !current.empty()) {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

// Refuses a missing value, another type, empty text and text with an embedded NUL, which C string
// functions would cut short.
bool isNonEmptyText(const Value* value) {
  return value && value->asString() && !value->asString()->empty() &&
         value->asString()->find('\0') == std::string::npos;
}

// The writer must be this product in a version not newer than ours. Files without a
// version are not tested (older writers left it out); a version or name of the wrong type
// is damage.
bool isCompatible(const Value& root, const std::string& applicationVersion) {
  const Value* version = root.get(SharedPresetFile::kBundleVersionKey);
  const Value* name = root.get(SharedPresetFile::kBundleNameKey);
  if ((version && !version->asString()) || (name && !name->asString())) return false;
  if (!version) return true;
  // rfind from position 0 can match only at the start, so this is a prefix test. A file with a
  // version but no name is refused.
  if (!name || name->asString()->rfind(SharedPresetFile::kProductPrefix, 0) != 0) return false;
  // Equal versions pass. A file from 2.1.0 (20100) opens in 2.1.3 (20103) but not in 2.0.9
  // (20009).
  return uint64_t(SharedPresetFile::integerFromVersionString(*version->asString())) <=
         uint64_t(SharedPresetFile::integerFromVersionString(applicationVersion));
}

// Leaves the record alone when it lacks the value or the effect lacks the parameter. The bounds
// are sorted first because std::clamp is undefined when low exceeds high.
void clampParameter(Value& record, const char* key, PostProcessParameter* parameter) {
  Value* stored = record.get(key);
  if (!stored || !parameter) return;
  const double low = std::min(parameter->min_value(), parameter->max_value());
  const double high = std::max(parameter->min_value(), parameter->max_value());
  *stored = Value(float(std::clamp(stored->toDouble(), low, high)));
}

} // namespace

int64_t SharedPresetFile::integerFromVersionString(const std::string& version) {
  const std::vector<std::string> parts = versionParts(version);
  int64_t result = 0;
  const int64_t weights[] = {10000, 100, 1};
  for (size_t i = 0; i < 3 && i < parts.size(); ++i)
    result += leadingNumber(parts[i]) * weights[i];
  return result;
}

Value SharedPresetFile::dictionaryForPreset(const CustomPreset& preset) {
  const foundation::Bundle& bundle = foundation::Bundle::mainBundle();
  foundation::Dictionary root;
  root[kNameKey] = preset.name();
  root[kStackKey] = preset.ppStackArray();
  root[kBundleVersionKey] =
      bundle.objectForInfoDictionaryKey("CFBundleShortVersionString").value_or("");
  root[kBundleNameKey] = bundle.objectForInfoDictionaryKey("CFBundleName").value_or("");
  return Value(std::move(root));
}

std::vector<uint8_t> SharedPresetFile::bytesForPreset(const CustomPreset& preset) {
  return foundation::PropertyList::serialize(dictionaryForPreset(preset),
                                             foundation::PropertyListFormat::XML);
}

SharedPresetFile::Reading SharedPresetFile::presetFromBytes(const std::vector<uint8_t>& bytes,
                                                            const std::string& code,
                                                            const std::string& applicationVersion,
                                                            PostProcessesManager& effects) {
  if (bytes.empty() || bytes.size() > kMaxBytes) return refused(kIncompatible);
  // A code that cannot be decoded is refused like one that does not match.
  const std::optional<uint32_t> expected = crc32FromPresetCode(code);
  if (!expected || Crc32(bytes.data(), int64_t(bytes.size())) != *expected)
    return refused(kIncompatible);

  // Bounds the parser's work before it builds anything: kMaxSteps * 8 allows 8000 elements for the
  // whole file.
  foundation::PropertyListLimits limits;
  limits.maxBytes = kMaxBytes;
  limits.maxDepth = 8;
  limits.maxElements = kMaxSteps * 8;
  const std::optional<Value> root = foundation::PropertyList::parse(bytes, nullptr, limits);
  if (!root || !root->isDictionary()) return refused(kIncompatible);
  const Value* name = root->get(kNameKey);
  const Value* stack = root->get(kStackKey);
  if (!isNonEmptyText(name) || !stack || !stack->asArray() || stack->asArray()->empty() ||
      stack->asArray()->size() > kMaxSteps)
    return refused(kIncompatible);
  if (!isCompatible(*root, applicationVersion)) return refused(kIncompatible);

  foundation::Array steps;
  for (const Value& entry : *stack->asArray()) {
    std::optional<Value> record = CustomPresetStep::validatedRecord(entry);
    // One bad step refuses the file, so a preset never loads with steps missing.
    if (!record) return refused(kIncompatible);
    PostProcess* effect = effects.postProcessWithName(CustomPresetStep::effectName(*record));
    // The only refusal with its own message: the file is sound, but this program has no such
    // effect.
    if (!effect) return refused(kNoEffect);
    clampParameter(*record, CustomPresetParam1NumberValueKey, effect->param_1());
    clampParameter(*record, CustomPresetParam2NumberValueKey, effect->param_2());
    steps.push_back(std::move(*record));
  }
  return {std::make_shared<CustomPreset>(std::move(steps), *name->asString()), ""};
}
