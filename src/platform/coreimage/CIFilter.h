#pragma once

#include "platform/coreimage/CIImage.h"
#include "platform/coreimage/CIValue.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace coreimage {

// A named image operation with keyed inputs and a lazy output image. Built-in filters:
// "CIAffineTransform", "CIBlendWithMask", "CIColorMatrix", "CICrop",
// "CISourceOverCompositing", "CIConstantColorGenerator". Custom filters are registered
// under a name with a constructor (usually a subclass running a CIKernel). A filter object
// is used by one thread at a time; the images it makes may be rendered anywhere.
class CIFilter {
public:
  using Constructor = std::function<std::unique_ptr<CIFilter>(const std::string& name)>;

  virtual ~CIFilter() = default;
  CIFilter(const CIFilter&) = delete;
  CIFilter& operator=(const CIFilter&) = delete;

  // A new filter of that name with its defaults set; nullptr for an unknown name or when
  // the registered constructor makes none.
  static std::unique_ptr<CIFilter> filterWithName(const std::string& name);
  // Registers a custom filter. Registering a name again replaces its constructor. False for
  // an empty name, an empty constructor or the name of a built-in filter. Thread-safe.
  static bool registerFilterName(const std::string& name, Constructor constructor,
                                 foundation::Value classAttributes = {});
  // The attributes a custom filter was registered with; null for unknown names.
  static foundation::Value registeredAttributes(const std::string& name);

  const std::string& name() const { return name_; }
  std::vector<std::string> inputKeys() const;

  // Stores an input (an empty value clears it). False, with nothing changed, for a key the
  // filter does not take or a value of the wrong kind.
  bool setValue(const std::string& key, const CIValue& value);
  // The input under `key`; "outputImage" gives outputImage(). Empty for unknown keys.
  CIValue valueForKey(const std::string& key) const;
  // Every input that has a default gets it back; images are left as they are.
  void setDefaults();

  // The result; nullptr while a required input image is missing.
  virtual CIImageRef outputImage() const = 0;

protected:
  explicit CIFilter(std::string name) : name_(std::move(name)) {}

  // Declares an input; its default (none for images) is set at once.
  void addInput(const std::string& key, CIValue::Kind kind, CIValue defaultValue = {});

  // Typed reads of inputs; unset inputs give nullptr, 0, an empty vector, clear, identity.
  CIImageRef imageInput(const std::string& key) const;
  double numberInput(const std::string& key) const;
  CIVector vectorInput(const std::string& key) const;
  graphics::Color colorInput(const std::string& key) const;
  graphics::AffineTransform transformInput(const std::string& key) const;
  // A rectangle given as a rectangle or as a vector (x, y, width, height).
  graphics::Rect rectInput(const std::string& key) const;

private:
  struct Input {
    std::string key;
    CIValue::Kind kind;
    CIValue defaultValue;
    CIValue value;
  };
  const Input* findInput(const std::string& key) const;
  Input* findInput(const std::string& key);

  std::string name_;
  std::vector<Input> inputs_;
};

} // namespace coreimage
