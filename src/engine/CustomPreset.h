#pragma once

#include "engine/CustomPresetStep.h"
#include "platform/foundation/Coding.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <string>

namespace foundation {
class KeyedUnarchiver;
}
namespace graphics {
class NSImage;
}

// A user preset: a named list of step records (CustomPresetStep.h), applied in order.
// Archived under the class name "CustomPreset" with the keys "_name" and
// "_ppStackArray"; the thumbnail and the identifier are never stored. Main thread only.
class CustomPreset : public foundation::Coding {
public:
  using ImagePtr = std::shared_ptr<const graphics::NSImage>;

  static constexpr const char* kClassName = "CustomPreset";
  static constexpr const char* kNameKey = "_name";
  static constexpr const char* kPPStackArrayKey = "_ppStackArray";
  // Posted with the preset as object.
  static constexpr const char* kNameDidChangeNotification = "CustomPresetNameDidChangeNotification";
  static constexpr const char* kImageDidChangeNotification =
      "CustomPresetImageDidChangeNotification";
  // More than anyone applies by hand; a file claiming more steps is refused, since each
  // step is a full render.
  static constexpr size_t kMaximumSteps = 100;

  CustomPreset(foundation::Array ppStackArray, std::string name);

  // Reads a preset from the keys of an archived one; every step is validated, and a
  // preset without a name string or a steps array, or with more than kMaximumSteps steps,
  // is refused (the decoder fails).
  static std::shared_ptr<CustomPreset> decodeWithCoder(foundation::KeyedUnarchiver& decoder);
  std::string className() const override { return kClassName; }
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override;

  const foundation::Array& ppStackArray() const { return _ppStackArray; }
  const std::string& name() const { return _name; }
  // A different name is stored and announced.
  void setName(std::string name);
  ImagePtr previewImage() const { return _previewImage; }
  // A different image is stored and announced.
  void setPreviewImage(ImagePtr image);
  // Made on first request and kept: new in every process.
  const std::string& uuidPreset() const;

private:
  foundation::Array _ppStackArray;
  std::string _name;
  ImagePtr _previewImage;
  mutable std::string _uuidPreset;
};
