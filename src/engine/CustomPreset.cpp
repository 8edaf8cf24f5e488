/*
 * Holds a named list of effect steps, reads and writes it through keyed archives, and announces
 * changes to its name and preview image. Decoding accepts a preset whole or not at all: the first
 * problem is reported to the decoder and null is returned. Encoding stores only the steps and the
 * name, so the preview image and the identifier are not part of the archive.
 */
#include "engine/CustomPreset.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Uuid.h"

CustomPreset::CustomPreset(foundation::Array ppStackArray, std::string name)
    : _ppStackArray(std::move(ppStackArray)), _name(std::move(name)) {}

std::shared_ptr<CustomPreset> CustomPreset::decodeWithCoder(foundation::KeyedUnarchiver& decoder) {
  if (!decoder.containsValueForKey(kNameKey) || !decoder.containsValueForKey(kPPStackArrayKey)) {
    decoder.failWithError("a preset lacks its name or its steps.");
    return nullptr;
  }
  std::string name = decoder.decodeString(kNameKey);
  const foundation::ObjectArray elements = decoder.decodeArray(kPPStackArrayKey);
  // Checked after both reads and before either value is used, so a failed decode never goes on to
  // build a preset.
  if (decoder.hasFailed()) return nullptr;
  if (name.find('\0') != std::string::npos) {
    decoder.failWithError("a preset's name holds a NUL character.");
    return nullptr;
  }
  // A list of exactly kMaximumSteps passes. Testing the size here also bounds the reserve and the
  // loop below.
  if (elements.size() > kMaximumSteps) {
    decoder.failWithError("the preset \"" + name + "\" has " + std::to_string(elements.size()) +
                          " steps; a preset holds at most " + std::to_string(kMaximumSteps) + ".");
    return nullptr;
  }

  foundation::Array steps;
  steps.reserve(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    // This wording is reported when the element is an object, as validation is then skipped;
    // otherwise validatedRecord receives the string to describe its own finding.
    std::string problem = "it is an object";
    std::optional<foundation::Value> step;
    if (!elements[i].isObject())
      step = CustomPresetStep::validatedRecord(elements[i].value(), &problem);
    if (!step) {
      // Steps are counted from 1 in the message, so element 0 is reported as "step 1".
      decoder.failWithError("step " + std::to_string(i + 1) + " of the preset \"" + name +
                            "\" is unusable: " + problem + ".");
      return nullptr;
    }
    steps.push_back(std::move(*step));
  }
  return std::make_shared<CustomPreset>(std::move(steps), std::move(name));
}

void CustomPreset::encodeWithCoder(foundation::KeyedArchiver& coder) const {
  // Uses the same two keys that decodeWithCoder requires, so the two methods must change together.
  coder.encodeValue(foundation::Value(_ppStackArray), kPPStackArrayKey);
  coder.encodeValue(foundation::Value(_name), kNameKey);
}

void CustomPreset::setName(std::string name) {
  // Setting the same name again posts nothing; a real change is stored before the post, so
  // observers read the new name.
  if (name == _name) return;
  _name = std::move(name);
  foundation::NotificationCenter::defaultCenter().post(kNameDidChangeNotification, this);
}

void CustomPreset::setPreviewImage(ImagePtr image) {
  if (image == _previewImage) return;
  _previewImage = std::move(image);
  foundation::NotificationCenter::defaultCenter().post(kImageDidChangeNotification, this);
}

const std::string& CustomPreset::uuidPreset() const {
  // Created on first request and then kept, so repeated calls on one preset return the same
  // identifier.
  if (_uuidPreset.empty()) _uuidPreset = foundation::newUuidString();
  return _uuidPreset;
}
