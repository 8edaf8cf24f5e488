/*
 * Creates filters by name and gives each one a table of keyed inputs. A lookup tries the built-in
 * filters first, then a process-wide registry of constructors guarded by one mutex. Each input
 * carries a kind, a default and a current value; setValue checks the kind on the way in, and the
 * typed readers fall back to a neutral value when an input is unset or undeclared. No pixels are
 * made here: the subclass builds the result in outputImage, usually from those typed readers.
 */
#include "platform/coreimage/CIFilter.h"

#include "platform/coreimage/BuiltinFilters.h"

#include <map>
#include <mutex>
#include <utility>

namespace coreimage {
namespace {

struct RegisteredFilter {
  CIFilter::Constructor constructor;
  foundation::Value attributes;
};

struct Registry {
  std::mutex mutex;
  std::map<std::string, RegisteredFilter> filters;
};

// Built on first use, so registering from another file's static initialiser works whatever the
// initialisation order.
Registry& registry() {
  static Registry instance;
  return instance;
}

// An empty value passes for every kind because it clears the input. A four-number vector also
// passes for a rectangle; it is stored as a vector and turned into a rectangle by rectInput.
bool accepts(CIValue::Kind inputKind, const CIValue& value) {
  const CIValue::Kind kind = value.kind();
  if (kind == CIValue::Kind::None || kind == inputKind) return true;
  return inputKind == CIValue::Kind::Rect && kind == CIValue::Kind::Vector &&
         value.vector()->count() == 4;
}

} // namespace

std::unique_ptr<CIFilter> CIFilter::filterWithName(const std::string& name) {
  if (auto builtin = detail::makeBuiltinFilter(name)) return builtin;
  Constructor constructor;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto found = r.filters.find(name);
    if (found == r.filters.end()) return nullptr;
    // Copied, because another thread may replace the map entry once the lock is released.
    constructor = found->second.constructor;
  }
  // Outside the lock: a constructor may read resources or create other filters.
  return constructor(name);
}

bool CIFilter::registerFilterName(const std::string& name, Constructor constructor,
                                  foundation::Value classAttributes) {
  // A built-in name is refused because filterWithName would find the built-in first and never
  // reach the registered constructor.
  if (name.empty() || !constructor || detail::isBuiltinFilterName(name)) return false;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.filters[name] = {std::move(constructor), std::move(classAttributes)};
  return true;
}

foundation::Value CIFilter::registeredAttributes(const std::string& name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto found = r.filters.find(name);
  return found == r.filters.end() ? foundation::Value() : found->second.attributes;
}

std::vector<std::string> CIFilter::inputKeys() const {
  std::vector<std::string> keys;
  for (const Input& input : inputs_)
    keys.push_back(input.key);
  return keys;
}

const CIFilter::Input* CIFilter::findInput(const std::string& key) const {
  for (const Input& input : inputs_)
    if (input.key == key) return &input;
  return nullptr;
}

CIFilter::Input* CIFilter::findInput(const std::string& key) {
  // The cast is sound because this overload runs on a non-const object.
  return const_cast<Input*>(std::as_const(*this).findInput(key));
}

bool CIFilter::setValue(const std::string& key, const CIValue& value) {
  Input* input = findInput(key);
  if (!input || !accepts(input->kind, value)) return false;
  input->value = value;
  return true;
}

CIValue CIFilter::valueForKey(const std::string& key) const {
  if (key == "outputImage") return outputImage();
  const Input* input = findInput(key);
  return input ? input->value : CIValue();
}

void CIFilter::setDefaults() {
  for (Input& input : inputs_)
    if (!input.defaultValue.isNone()) input.value = input.defaultValue;
}

// Keys must be distinct within a filter: findInput stops at the first match, so a second input
// under the same key could not be looked up.
void CIFilter::addInput(const std::string& key, CIValue::Kind kind, CIValue defaultValue) {
  inputs_.push_back({key, kind, defaultValue, defaultValue});
}

CIImageRef CIFilter::imageInput(const std::string& key) const {
  const Input* input = findInput(key);
  const CIImageRef* image = input ? input->value.image() : nullptr;
  return image ? *image : nullptr;
}

double CIFilter::numberInput(const std::string& key) const {
  const Input* input = findInput(key);
  const double* number = input ? input->value.number() : nullptr;
  return number ? *number : 0.0;
}

CIVector CIFilter::vectorInput(const std::string& key) const {
  const Input* input = findInput(key);
  const CIVector* vector = input ? input->value.vector() : nullptr;
  return vector ? *vector : CIVector();
}

graphics::Color CIFilter::colorInput(const std::string& key) const {
  const Input* input = findInput(key);
  const graphics::Color* color = input ? input->value.color() : nullptr;
  return color ? *color : graphics::Color::clear();
}

graphics::AffineTransform CIFilter::transformInput(const std::string& key) const {
  const Input* input = findInput(key);
  const graphics::AffineTransform* transform = input ? input->value.transform() : nullptr;
  return transform ? *transform : graphics::AffineTransform::identity();
}

graphics::Rect CIFilter::rectInput(const std::string& key) const {
  const Input* input = findInput(key);
  if (!input) return {};
  if (const graphics::Rect* rect = input->value.rect()) return *rect;
  // Reached for vectors let through by accepts: (10, 20, 30, 40) becomes origin (10, 20), width
  // 30, height 40.
  if (const CIVector* v = input->value.vector()) return {v->X(), v->Y(), v->Z(), v->W()};
  return {};
}

} // namespace coreimage
