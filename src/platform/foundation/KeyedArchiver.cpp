/*
 * Turns a graph of objects into a flat table of records plus a root item, then serializes both as
 * a property list. Encoding recurses: an object's encodeWithCoder calls back into the encode
 * methods, which store items in the innermost open dictionary and open further records for nested
 * objects. Failures are only noted on the way and are reported at the end, so an archiver serves a
 * single archive.
 */
#include "platform/foundation/KeyedArchiver.h"

#include "platform/foundation/AtomicFile.h"

#include <algorithm>

namespace foundation {

namespace {

Value valueItem(const Value& value) {
  return Value(Dictionary{{"$value", value}});
}

bool containsObject(const ObjectArray& array) {
  return std::any_of(array.begin(), array.end(),
                     [](const ArchiveElement& element) { return element.isObject(); });
}

} // namespace

std::optional<Data> KeyedArchiver::archivedDataWithRootObject(const Coding& root,
                                                              PropertyListFormat format,
                                                              Error* error) {
  KeyedArchiver archiver;
  // No owner is passed for a root given by reference, so it is not entered in positions_; a
  // descendant that leads back to it is still caught through encoding_.
  const Value top = archiver.referenceItem(root, nullptr);
  return archiver.finish(top, format, error);
}

std::optional<Data> KeyedArchiver::archivedDataWithRootObject(const ObjectArray& root,
                                                              PropertyListFormat format,
                                                              Error* error) {
  KeyedArchiver archiver;
  // The top is always an array item, also when it holds no object, so that
  // readers can tell an array root from an object root by its shape.
  Array items;
  for (const ArchiveElement& element : root) {
    items.push_back(element.isObject() ? archiver.referenceItem(*element.object(), element.object())
                                       : valueItem(element.value()));
  }
  const Value top(Dictionary{{"$array", Value(std::move(items))}});
  return archiver.finish(top, format, error);
}

bool KeyedArchiver::archiveRootObjectToFile(const Coding& root, const std::string& path,
                                            Error* error) {
  const auto data = archivedDataWithRootObject(root, PropertyListFormat::Binary, error);
  // The archive is complete in memory before the file is touched, so a failed encoding leaves an
  // existing file at `path` alone and keeps its own error.
  return data && writeFileAtomically(path, *data, error, ErrorDomain, FileFailed);
}

bool KeyedArchiver::archiveRootObjectToFile(const ObjectArray& root, const std::string& path,
                                            Error* error) {
  const auto data = archivedDataWithRootObject(root, PropertyListFormat::Binary, error);
  return data && writeFileAtomically(path, *data, error, ErrorDomain, FileFailed);
}

std::optional<Data> KeyedArchiver::finish(const Value& top, PropertyListFormat format,
                                          Error* error) {
  // Checked before anything is serialized: after a failure the items may hold placeholder
  // references to position 0, which must not reach an archive.
  if (failure_) {
    if (error) *error = Error{ErrorDomain, EncodingFailed, "Could not archive: " + *failure_};
    return std::nullopt;
  }
  const Value archive(Dictionary{
      {"$archiver", Value(ArchiverName)},
      {"$version", Value(FormatVersion)},
      {"$top", top},
      {"$objects", Value(std::move(objects_))},
  });
  Error serializeError;
  Data bytes = PropertyList::serialize(archive, format, &serializeError);
  if (bytes.empty()) {
    if (error) {
      *error = Error{ErrorDomain, EncodingFailed, "Could not archive: " + serializeError.message};
    }
    return std::nullopt;
  }
  return bytes;
}

// Stores the object's record and returns the item that points to it. For a root A holding B, A
// reserves position 0, B reserves 1 and is filled first, then A's record goes into slot 0 and
// {"$ref": 0} is returned.
Value KeyedArchiver::referenceItem(const Coding& object, std::shared_ptr<const Coding> owner) {
  // This must come before the lookup in positions_: a shared object is entered there before it
  // encodes its keys, so a cycle would otherwise pass as an ordinary repeated reference.
  if (std::find(encoding_.begin(), encoding_.end(), &object) != encoding_.end()) {
    failWith("an object of class \"" + object.className() + "\" contains itself.");
    return Value(Dictionary{{"$ref", Value(0)}});
  }
  // Only shared objects are stored once: they are kept alive here, so their address
  // cannot be reused by another object during this archive.
  if (owner) {
    const auto known = positions_.find(&object);
    if (known != positions_.end()) return Value(Dictionary{{"$ref", Value(known->second)}});
  }
  // encoding_ holds the enclosing objects, so 64 nested levels are accepted and the 65th is
  // refused. This also bounds the recursion.
  if (encoding_.size() >= MaxObjectDepth) {
    failWith("objects are nested more than " + std::to_string(MaxObjectDepth) + " levels deep.");
    return Value(Dictionary{{"$ref", Value(0)}});
  }

  const int64_t position = int64_t(objects_.size());
  objects_.emplace_back(); // reserved; filled once the object has encoded its keys
  if (owner) {
    positions_[&object] = position;
    retained_.push_back(std::move(owner));
  }
  encoding_.push_back(&object);
  keys_.emplace_back();
  object.encodeWithCoder(*this);
  // Nested objects have removed their own dictionaries by now, so the last one belongs to this
  // object again.
  Dictionary record{{"$class", Value(object.className())},
                    {"$keys", Value(std::move(keys_.back()))}};
  keys_.pop_back();
  encoding_.pop_back();
  // Addressed by position, because nested objects may have grown the table and moved its elements.
  objects_[size_t(position)] = Value(std::move(record));
  return Value(Dictionary{{"$ref", Value(position)}});
}

Value KeyedArchiver::arrayItem(const ObjectArray& array) {
  // An empty array takes this path as well and is stored as a plain empty value.
  if (!containsObject(array)) {
    Array values;
    values.reserve(array.size());
    for (const ArchiveElement& element : array)
      values.push_back(element.value());
    return valueItem(Value(std::move(values)));
  }
  Array items;
  items.reserve(array.size());
  for (const ArchiveElement& element : array) {
    items.push_back(element.isObject() ? referenceItem(*element.object(), element.object())
                                       : valueItem(element.value()));
  }
  return Value(Dictionary{{"$array", Value(std::move(items))}});
}

void KeyedArchiver::setItem(const std::string& key, Value item) {
  if (keys_.empty()) return; // only objects being encoded have keys
  // Replacing an item does not remove records: an object encoded earlier under the same key stays
  // in the table, merely without this reference.
  keys_.back()[key] = std::move(item);
}

void KeyedArchiver::failWith(const std::string& message) {
  // The first message is kept, since later ones may only follow from it. Encoding carries on
  // regardless.
  if (!failure_) failure_ = message;
}

void KeyedArchiver::encodeValue(const Value& value, const std::string& key) {
  if (value.isNull()) return;
  setItem(key, valueItem(value));
}

void KeyedArchiver::encodeObject(const Coding& object, const std::string& key) {
  // The nested object is encoded completely before setItem runs, so the item lands in the
  // enclosing object's dictionary.
  setItem(key, referenceItem(object, nullptr));
}

void KeyedArchiver::encodeObject(const std::shared_ptr<const Coding>& object,
                                 const std::string& key) {
  if (object) setItem(key, referenceItem(*object, object));
}

void KeyedArchiver::encodeArray(const ObjectArray& array, const std::string& key) {
  setItem(key, arrayItem(array));
}

} // namespace foundation
