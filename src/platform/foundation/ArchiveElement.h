#pragma once

#include "platform/foundation/Coding.h"
#include "platform/foundation/Value.h"

#include <concepts>
#include <memory>
#include <utility>
#include <vector>

namespace foundation {

// One element of an archived array: a plain property-list value or an object.
class ArchiveElement {
public:
  template <class V>
  requires std::constructible_from<Value, V> ArchiveElement(V&& value)
      : value_(std::forward<V>(value)) {}

  template <class T>
  requires std::derived_from<T, Coding> ArchiveElement(std::shared_ptr<T> object)
      : object_(std::move(object)) {}

  bool isObject() const { return object_ != nullptr; }
  // The plain value; null for an object.
  const Value& value() const { return value_; }
  const std::shared_ptr<Coding>& object() const { return object_; }
  // The object when it is a T, else nullptr.
  template <class T> std::shared_ptr<T> objectAs() const {
    return std::dynamic_pointer_cast<T>(object_);
  }

private:
  Value value_;
  std::shared_ptr<Coding> object_;
};

// An array that may mix plain values and objects (such as a stack of applied
// steps holding both step dictionaries and presets).
using ObjectArray = std::vector<ArchiveElement>;

} // namespace foundation
