/*
 * Turns the settings of an effect into a plain dictionary and back, and checks dictionaries that
 * come from elsewhere. Recording and applying share one clamping helper for parameters, so a
 * recorded value falls in the range that applying would allow. Validation is stricter: it rebuilds
 * the dictionary key by key and refuses the whole of it at the first bad entry, with a reason for
 * the caller. Applying returns the former settings, which the caller hands to restoreEffect to
 * undo the change. No state is kept between calls.
 */
#include "engine/CustomPresetStep.h"

#include "engine/PostProcess.h"
#include "engine/PostProcessParameter.h"

#include <algorithm>
#include <cmath>

namespace {

using foundation::Value;

bool isPlainNumber(const Value& value) {
  return value.isInteger() || value.isReal();
}

// The number as the float a record holds, or nothing when it is no finite float.
std::optional<float> floatOf(const Value* value) {
  // The null test comes first, so the result of a failed lookup can be passed straight in.
  if (!value || !isPlainNumber(*value)) return std::nullopt;
  const double number = value->toDouble();
  if (!std::isfinite(number)) return std::nullopt;
  // A finite double can still be too large for a float: 1e39 narrows to infinity, so the check is
  // repeated after the conversion.
  const float narrowed = float(number);
  if (!std::isfinite(narrowed)) return std::nullopt;
  return narrowed;
}

// Returns false so that a check can report and give up in one statement; a null `problem` drops
// the message.
bool fail(std::string* problem, std::string message) {
  if (problem) *problem = std::move(message);
  return false;
}

bool copyParameter(const Value& record, const char* key, Value& into, std::string* problem) {
  const Value* stored = record.get(key);
  // A missing parameter is valid and stays missing in the copy; one that is present but unusable
  // fails the whole record.
  if (!stored) return true;
  const std::optional<float> number = floatOf(stored);
  if (!number) return fail(problem, std::string("\"") + key + "\" is not a finite number");
  into[key] = Value(*number);
  return true;
}

bool copyCenter(const Value& record, Value& into, std::string* problem) {
  const Value* x = record.get(CustomPresetCenterEffectXValueKey);
  const Value* y = record.get(CustomPresetCenterEffectYValueKey);
  // No centre at all is valid, while a lone coordinate is refused, since applying needs both.
  if (!x && !y) return true;
  if (!x || !y) return fail(problem, "the centre has only one coordinate");
  const std::optional<float> cx = floatOf(x);
  const std::optional<float> cy = floatOf(y);
  if (!cx || !cy) return fail(problem, "the centre is not a pair of finite numbers");
  // Out-of-range values are refused here rather than clamped: an x of 1.2 fails the record, though
  // applying would turn it into 1.0. NaN would slip past these comparisons, but floatOf has
  // already rejected it.
  if (*cx < 0.0f || *cx > 1.0f || *cy < 0.0f || *cy > 1.0f)
    return fail(problem, "the centre lies outside 0..1");
  into[CustomPresetCenterEffectXValueKey] = Value(*cx);
  into[CustomPresetCenterEffectYValueKey] = Value(*cy);
  return true;
}

double clampedToRange(const PostProcessParameter& parameter, double value) {
  // The limits are sorted first because std::clamp is undefined when low exceeds high. With
  // min_value 10 and max_value 0, a value of 12 becomes 10.
  const double low = std::min(parameter.min_value(), parameter.max_value());
  const double high = std::max(parameter.min_value(), parameter.max_value());
  return std::clamp(value, low, high);
}

// Sets the parameter from the record's float, clamped to the parameter's range; returns
// the value it had, or nothing when the parameter was left alone.
std::optional<double> applyParameter(const Value& record, const char* key,
                                     PostProcessParameter* parameter) {
  const std::optional<float> number = floatOf(record.get(key));
  if (!parameter || !number) return std::nullopt;
  // Read before setValue, since this is what restoreEffect later puts back.
  const double previous = parameter->value();
  parameter->setValue(clampedToRange(*parameter, *number));
  return previous;
}

// The parameter's value as applying would set it: within its range; nothing when it is
// no finite float, which applying would skip.
std::optional<float> recordableValue(const PostProcessParameter& parameter) {
  // An infinite value is brought to a limit by the clamp, but NaN compares false with both limits
  // and passes through, so the check below is still needed.
  const float value = float(clampedToRange(parameter, parameter.value()));
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

float recordableCoordinate(double coordinate) {
  // Clamping alone would let NaN through. A coordinate that is not finite becomes 0.5, the middle
  // of the range, and 1.3 becomes 1.0.
  return std::isfinite(coordinate) ? float(std::clamp(coordinate, 0.0, 1.0)) : 0.5f;
}

} // namespace

// Recorded as applying would set them, so that every record pushed is one the archives
// accept again: an odd value must not cost the saved stack or a preset at the next start.
foundation::Value CustomPresetStep::recordForEffect(PostProcess& effect) {
  Value record;
  record[CustomPresetEffectNameKey] = effect.get_name();
  if (PostProcessParameter* first = effect.param_1())
    if (const std::optional<float> value = recordableValue(*first))
      record[CustomPresetParam1NumberValueKey] = Value(*value);
  if (PostProcessParameter* second = effect.param_2())
    if (const std::optional<float> value = recordableValue(*second))
      record[CustomPresetParam2NumberValueKey] = Value(*value);
  // Without centre support both keys stay out, which validatedRecord accepts as a record without a
  // centre.
  if (effect.isCenterSupported()) {
    const graphics::Point center = effect.effectCenter();
    record[CustomPresetCenterEffectXValueKey] = Value(recordableCoordinate(center.x));
    record[CustomPresetCenterEffectYValueKey] = Value(recordableCoordinate(center.y));
  }
  return record;
}

std::optional<foundation::Value> CustomPresetStep::validatedRecord(const Value& record,
                                                                   std::string* problem) {
  if (!record.isDictionary()) {
    fail(problem, "it is not a dictionary");
    return std::nullopt;
  }
  const Value* name = record.get(CustomPresetEffectNameKey);
  // A NUL could not be written back to a property list.
  if (!name || !name->asString() || name->asString()->empty() ||
      name->asString()->find('\0') != std::string::npos) {
    fail(problem, "it names no effect");
    return std::nullopt;
  }
  // Keys this program does not know are dropped: nothing would read them.
  Value clean;
  clean[CustomPresetEffectNameKey] = *name;
  // The chain stops at the first failure, so `problem` holds that one reason. `clean` may be half
  // filled by then, but it is dropped.
  if (!copyParameter(record, CustomPresetParam1NumberValueKey, clean, problem) ||
      !copyParameter(record, CustomPresetParam2NumberValueKey, clean, problem) ||
      !copyCenter(record, clean, problem))
    return std::nullopt;
  return clean;
}

std::optional<foundation::Array>
CustomPresetStep::validatedRecords(const foundation::Array& records, std::string* problem) {
  foundation::Array clean;
  clean.reserve(records.size());
  // One bad record refuses the whole list. If records[2] has no name, the message is "step 3: it
  // names no effect".
  for (size_t i = 0; i < records.size(); ++i) {
    std::string why;
    std::optional<Value> record = validatedRecord(records[i], &why);
    if (!record) {
      fail(problem, "step " + std::to_string(i + 1) + ": " + why);
      return std::nullopt;
    }
    clean.push_back(std::move(*record));
  }
  return clean;
}

std::string CustomPresetStep::effectName(const Value& record) {
  const Value* name = record.get(CustomPresetEffectNameKey);
  return name && name->asString() ? *name->asString() : std::string();
}

CustomPresetStep::SavedSettings CustomPresetStep::applyToEffect(const Value& record,
                                                                PostProcess& effect) {
  SavedSettings saved;
  saved.param1 = applyParameter(record, CustomPresetParam1NumberValueKey, effect.param_1());
  saved.param2 = applyParameter(record, CustomPresetParam2NumberValueKey, effect.param_2());
  if (effect.isCenterSupported()) {
    // Saved even if the record holds no centre; restoring then sets the same point again.
    saved.center = effect.effectCenter();
    const std::optional<float> x = floatOf(record.get(CustomPresetCenterEffectXValueKey));
    const std::optional<float> y = floatOf(record.get(CustomPresetCenterEffectYValueKey));
    if (x && y)
      effect.setEffectCenter({std::clamp(double(*x), 0.0, 1.0), std::clamp(double(*y), 0.0, 1.0)});
  }
  return saved;
}

void CustomPresetStep::restoreEffect(PostProcess& effect, const SavedSettings& saved) {
  // Saved values go back unclamped, exactly as they were read. A parameter that applying left
  // alone has no saved value and is not touched.
  if (saved.param1 && effect.param_1()) effect.param_1()->setValue(*saved.param1);
  if (saved.param2 && effect.param_2()) effect.param_2()->setValue(*saved.param2);
  if (saved.center) effect.setEffectCenter(*saved.center);
}
