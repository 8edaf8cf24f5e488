/*
 * Rebuilds objects from a keyed archive by running the factory registered for each record's class
 * name. The archive is parsed, its header checked, and the root followed; factories call the
 * decode methods, which read the innermost open record and recurse into the objects it refers to.
 * The decoder keeps pointers into the parsed archive, which must therefore outlive it. The first
 * failure is remembered, makes later decoding return empty results, and discards the whole result
 * at the end.
 */
#include "platform/foundation/KeyedUnarchiver.h"

#include "platform/foundation/PropertyList.h"

#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <mutex>

namespace foundation {

namespace {

// Mutex and map are function-local statics, so classes can be registered from static initializers
// in other source files whatever order those run in.
std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, KeyedUnarchiver::Factory>& registry() {
  static std::map<std::string, KeyedUnarchiver::Factory> factories;
  return factories;
}

KeyedUnarchiver::Factory factoryFor(const std::string& className) {
  std::lock_guard lock(registryMutex());
  const auto found = registry().find(className);
  // Returns a copy, so the lock is released before the factory runs. A factory that decodes nested
  // objects comes back here, and holding this non-recursive mutex meanwhile would deadlock.
  return found == registry().end() ? KeyedUnarchiver::Factory() : found->second;
}

enum class ItemKind { Value, Reference, Array, Invalid };

// An item is a dictionary with exactly one of "$value", "$ref", "$array".
ItemKind kindOf(const Value& item) {
  // Exactly one key is required, so a dictionary with both "$value" and "$ref" is invalid instead
  // of being read by whichever marker is tested first.
  if (item.size() != 1 || !item.isDictionary()) return ItemKind::Invalid;
  if (item.contains("$value")) return ItemKind::Value;
  if (item.contains("$ref")) return ItemKind::Reference;
  if (item.contains("$array")) return ItemKind::Array;
  return ItemKind::Invalid;
}

Error archiveError(KeyedArchiver::ErrorCode code, std::string message) {
  return Error{KeyedArchiver::ErrorDomain, code, std::move(message)};
}

} // namespace

void KeyedUnarchiver::registerClass(const std::string& className, Factory factory) {
  std::lock_guard lock(registryMutex());
  // Registering a name again replaces its factory for lookups made afterwards.
  registry()[className] = std::move(factory);
}

// --- Whole archives

std::optional<Value> KeyedUnarchiver::readArchiveData(const Data& data, Error* error) {
  Error parseError;
  auto archive = PropertyList::parse(data, &parseError);
  if (!archive && error) {
    *error = archiveError(KeyedArchiver::Damaged,
                          "The archive could not be read. " + parseError.message);
  }
  return archive;
}

std::optional<Value> KeyedUnarchiver::readArchiveFile(const std::string& path, Error* error) {
  Error readError;
  auto archive = PropertyList::readFile(path, &readError);
  if (!archive && error) {
    // Separates a file that could not be read from one that was read but makes no sense, so
    // callers can treat the second as damaged.
    const bool unreadable = readError.code == PropertyList::ReadFailed;
    *error = archiveError(unreadable ? KeyedArchiver::FileFailed : KeyedArchiver::Damaged,
                          readError.message);
  }
  return archive;
}

std::shared_ptr<Coding> KeyedUnarchiver::unarchiveObjectWithData(const Data& data, Error* error) {
  const auto archive = readArchiveData(data, error);
  // When reading failed, `error` is already filled in and must not be overwritten, so decoding is
  // not attempted.
  return archive ? objectFromArchive(*archive, error) : nullptr;
}

std::shared_ptr<Coding> KeyedUnarchiver::unarchiveObjectWithFile(const std::string& path,
                                                                 Error* error) {
  const auto archive = readArchiveFile(path, error);
  return archive ? objectFromArchive(*archive, error) : nullptr;
}

std::optional<ObjectArray> KeyedUnarchiver::unarchiveArrayWithData(const Data& data, Error* error) {
  const auto archive = readArchiveData(data, error);
  return archive ? arrayFromArchive(*archive, error) : std::nullopt;
}

std::optional<ObjectArray> KeyedUnarchiver::unarchiveArrayWithFile(const std::string& path,
                                                                   Error* error) {
  const auto archive = readArchiveFile(path, error);
  return archive ? arrayFromArchive(*archive, error) : std::nullopt;
}

// Accepts only a reference at the root. An array there is a sound archive of the other kind and
// gets WrongRootKind, while any other shape counts as damage.
std::shared_ptr<Coding> KeyedUnarchiver::objectFromArchive(const Value& archive, Error* error) {
  KeyedUnarchiver decoder;
  std::shared_ptr<Coding> root;
  if (decoder.open(archive)) {
    const ItemKind kind = kindOf(*decoder.top_);
    if (kind == ItemKind::Reference) {
      decoder.guarded([&] { root = decoder.objectAt(*decoder.top_->get("$ref")); });
    } else {
      if (kind == ItemKind::Array)
        decoder.fail(KeyedArchiver::WrongRootKind,
                     "it holds an array where an object was expected.");
      else
        decoder.fail(KeyedArchiver::Damaged, "its root is malformed.");
    }
  }
  // Decides the outcome even if a root was produced: a failure noted anywhere in the graph rejects
  // everything, so callers never receive a partly decoded object.
  if (decoder.failure_) {
    if (error) *error = *decoder.failure_;
    return nullptr;
  }
  return root;
}

std::optional<ObjectArray> KeyedUnarchiver::arrayFromArchive(const Value& archive, Error* error) {
  KeyedUnarchiver decoder;
  std::optional<ObjectArray> root;
  if (decoder.open(archive)) {
    const ItemKind kind = kindOf(*decoder.top_);
    if (kind == ItemKind::Array) {
      // An archived empty array gives an empty but present result; nothing at all is returned only
      // on failure.
      decoder.guarded([&] { root = decoder.elementsOf(*decoder.top_, "the root"); });
    } else {
      if (kind == ItemKind::Reference)
        decoder.fail(KeyedArchiver::WrongRootKind,
                     "it holds an object where an array was expected.");
      else
        decoder.fail(KeyedArchiver::Damaged, "its root is malformed.");
    }
  }
  if (decoder.failure_) {
    if (error) *error = *decoder.failure_;
    return std::nullopt;
  }
  return root;
}

// An exception skips the clean-up in objectAt, leaving keys_ and states_ as they were at the
// throw. The decoder must not decode further after that; both callers only read its failure and
// drop it. A failure noted before the throw is kept as the reported one.
void KeyedUnarchiver::guarded(const std::function<void()>& decode) {
  // A factory that throws must not take the program down with a damaged file.
  try {
    decode();
  } catch (const std::exception& exception) {
    failWithError(std::string("decoding stopped: ") + exception.what());
  } catch (...) {
    failWithError("decoding stopped.");
  }
}

// Checks the name and version before looking at the tables, so a foreign file or another version
// is reported as such and not as a missing table. On false, objects_ may be unset and nothing may
// be decoded.
bool KeyedUnarchiver::open(const Value& archive) {
  const Value* archiver = archive.get("$archiver");
  if (!archiver || !archiver->asString() || *archiver->asString() != KeyedArchiver::ArchiverName) {
    fail(KeyedArchiver::Damaged, "the file is not a keyed archive.");
    return false;
  }
  const Value* version = archive.get("$version");
  if (!version || !version->isInteger() || version->toInteger() != KeyedArchiver::FormatVersion) {
    fail(KeyedArchiver::Damaged, "the archive was written in a version this program cannot read.");
    return false;
  }
  const Value* objects = archive.get("$objects");
  top_ = archive.get("$top");
  if (!objects || !objects->isArray() || !top_) {
    fail(KeyedArchiver::Damaged, "its object table or root is missing.");
    return false;
  }
  objects_ = objects->asArray();
  // Both vectors run parallel to the object table: index N holds the progress and the result of
  // record N.
  states_.assign(objects_->size(), RecordState::Unread);
  decoded_.assign(objects_->size(), nullptr);
  return true;
}

// --- Objects

std::shared_ptr<Coding> KeyedUnarchiver::objectAt(const Value& position) {
  if (failure_) return nullptr;
  // With three records, positions 0 to 2 pass, while 3 and -1 are refused.
  if (!position.isInteger() || position.toInteger() < 0 ||
      uint64_t(position.toInteger()) >= objects_->size()) {
    fail(KeyedArchiver::Damaged, "an object reference is out of range.");
    return nullptr;
  }
  const size_t index = size_t(position.toInteger());
  if (states_[index] == RecordState::Read) return decoded_[index];
  // Still Reading means that its factory is further up the call stack. If record 0 refers to 1 and
  // 1 back to 0, the second visit to 0 ends here instead of recursing forever.
  if (states_[index] == RecordState::Reading) {
    fail(KeyedArchiver::Damaged, "an object contains itself.");
    return nullptr;
  }
  // keys_ has one entry per object being decoded, so the 65th level is refused, matching the limit
  // in KeyedArchiver. Objects already read were returned above and do not count again.
  if (keys_.size() >= KeyedArchiver::MaxObjectDepth) {
    fail(KeyedArchiver::Damaged, "objects are nested more than " +
                                     std::to_string(KeyedArchiver::MaxObjectDepth) +
                                     " levels deep.");
    return nullptr;
  }

  const Value& record = (*objects_)[index];
  const Value* className = record.get("$class");
  const Value* keys = record.get("$keys");
  if (!className || !className->isString() || !keys || !keys->isDictionary()) {
    fail(KeyedArchiver::Damaged, "an object record is malformed.");
    return nullptr;
  }
  const Factory factory = factoryFor(*className->asString());
  if (!factory) {
    fail(KeyedArchiver::UnknownClass,
         "it holds an object of an unknown class \"" + *className->asString() + "\".");
    return nullptr;
  }

  states_[index] = RecordState::Reading;
  // From here until the pop, the decode methods read this record's keys. Nested objects push their
  // own on top, and popping brings the enclosing record back.
  keys_.push_back(keys->asDictionary());
  std::shared_ptr<Coding> object = factory(*this);
  keys_.pop_back();
  states_[index] = RecordState::Read;
  // A factory may return an object although one of its decode calls failed; that object is
  // dropped. The test below then covers a factory that refused without giving a reason.
  if (failure_) return nullptr;
  if (!object) {
    fail(KeyedArchiver::DecodingFailed,
         "an object of class \"" + *className->asString() + "\" could not be decoded.");
    return nullptr;
  }
  // Stored so that later references share this one object, as they did when it was archived.
  decoded_[index] = object;
  return object;
}

// Reads both forms that KeyedArchiver writes: a plain "$value" array when no element is an object,
// and an "$array" of wrapped items otherwise. `where` only names the place in error messages.
std::optional<ObjectArray> KeyedUnarchiver::elementsOf(const Value& item,
                                                       const std::string& where) {
  ObjectArray elements;
  const ItemKind kind = kindOf(item);
  if (kind == ItemKind::Value) {
    const Array* values = item.get("$value")->asArray();
    if (!values) {
      fail(KeyedArchiver::Damaged, where + " is not an array.");
      return std::nullopt;
    }
    // Elements are taken as they are, without looking for markers: a dictionary {"$ref": 0} inside
    // a plain array stays a dictionary and is not followed.
    elements.assign(values->begin(), values->end());
    return elements;
  }
  // References and malformed items yield null here and share the error below.
  const Array* items = kind == ItemKind::Array ? item.get("$array")->asArray() : nullptr;
  if (!items) {
    fail(KeyedArchiver::Damaged, where + " is not an array.");
    return std::nullopt;
  }
  elements.reserve(items->size());
  for (const Value& element : *items) {
    switch (kindOf(element)) {
    case ItemKind::Value:
      elements.emplace_back(*element.get("$value"));
      break;
    case ItemKind::Reference: {
      auto object = objectAt(*element.get("$ref"));
      if (!object) return std::nullopt;
      elements.emplace_back(std::move(object));
      break;
    }
    // An "$array" directly inside another is refused too, because the archiver only writes
    // "$value" and "$ref" items there. A nested array of plain values arrives wrapped in "$value".
    default:
      fail(KeyedArchiver::Damaged, where + " holds a malformed element.");
      return std::nullopt;
    }
  }
  return elements;
}

// --- Keys

void KeyedUnarchiver::failWithError(const std::string& message) {
  fail(KeyedArchiver::DecodingFailed, message);
}

void KeyedUnarchiver::fail(KeyedArchiver::ErrorCode code, const std::string& detail) {
  // Keeps the first failure, which is the cause; those that follow from it would only hide it.
  if (!failure_) failure_ = archiveError(code, "The archive could not be read: " + detail);
}

// Looks only in the innermost open record, never in the enclosing ones, and finds nothing when no
// object is being decoded.
const Value* KeyedUnarchiver::item(const std::string& key) const {
  if (keys_.empty()) return nullptr;
  const auto found = keys_.back()->find(key);
  return found == keys_.back()->end() ? nullptr : &found->second;
}

bool KeyedUnarchiver::containsValueForKey(const std::string& key) const {
  return item(key) != nullptr;
}

// An absent key is no failure: the typed decoders then return their empty value or zero. A key
// holding an object or an object array is one. A factory that must tell a stored 0 from a missing
// key has to ask containsValueForKey.
std::optional<Value> KeyedUnarchiver::plainValue(const std::string& key) {
  const Value* found = item(key);
  if (failure_ || !found) return std::nullopt;
  if (kindOf(*found) != ItemKind::Value) {
    fail(KeyedArchiver::Damaged, "\"" + key + "\" does not hold a plain value.");
    return std::nullopt;
  }
  return *found->get("$value");
}

Value KeyedUnarchiver::decodeValue(const std::string& key) {
  return plainValue(key).value_or(Value());
}

std::string KeyedUnarchiver::decodeString(const std::string& key) {
  const auto value = plainValue(key);
  if (!value) return {};
  // Types are not converted: a number under this key fails the archive instead of becoming text.
  if (!value->isString()) {
    failWithError("\"" + key + "\" does not hold a string.");
    return {};
  }
  return *value->asString();
}

Data KeyedUnarchiver::decodeData(const std::string& key) {
  const auto value = plainValue(key);
  if (!value) return {};
  if (!value->isData()) {
    failWithError("\"" + key + "\" does not hold data.");
    return {};
  }
  return *value->asData();
}

namespace {

// Shared by the numeric decoders. `convert` runs only on a value known to be a number; an absent
// key gives zero or false without a failure.
template <class T, class Convert>
T decodeNumber(const std::optional<Value>& value, const std::string& key, KeyedUnarchiver& decoder,
               Convert convert) {
  if (!value) return T();
  if (!value->isNumber()) {
    decoder.failWithError("\"" + key + "\" does not hold a number.");
    return T();
  }
  return convert(*value);
}

} // namespace

bool KeyedUnarchiver::decodeBool(const std::string& key) {
  return decodeNumber<bool>(plainValue(key), key, *this, [](const Value& v) { return v.toBool(); });
}

int64_t KeyedUnarchiver::decodeInteger(const std::string& key) {
  return decodeNumber<int64_t>(plainValue(key), key, *this,
                               [](const Value& v) { return v.toInteger(); });
}

float KeyedUnarchiver::decodeFloat(const std::string& key) {
  return decodeNumber<float>(plainValue(key), key, *this, [](const Value& v) {
    // Out-of-range doubles become infinities explicitly, not through undefined conversion.
    const double d = v.toDouble();
    // 1e300 becomes positive and -1e300 negative infinity. NaN and values that are already
    // infinite skip this branch and convert directly.
    if (std::abs(d) > std::numeric_limits<float>::max() && std::isfinite(d)) {
      return std::copysign(std::numeric_limits<float>::infinity(), float(d > 0 ? 1 : -1));
    }
    return float(d);
  });
}

double KeyedUnarchiver::decodeDouble(const std::string& key) {
  return decodeNumber<double>(plainValue(key), key, *this,
                              [](const Value& v) { return v.toDouble(); });
}

std::shared_ptr<Coding> KeyedUnarchiver::decodeObject(const std::string& key) {
  const Value* found = item(key);
  if (failure_ || !found) return nullptr;
  if (kindOf(*found) != ItemKind::Reference) {
    fail(KeyedArchiver::Damaged, "\"" + key + "\" does not hold an object.");
    return nullptr;
  }
  return objectAt(*found->get("$ref"));
}

ObjectArray KeyedUnarchiver::decodeArray(const std::string& key) {
  const Value* found = item(key);
  if (failure_ || !found) return {};
  // The factory sees an empty array both for an absent key and for a malformed one, but in the
  // second case the recorded failure still rejects the whole archive.
  return elementsOf(*found, "\"" + key + "\"").value_or(ObjectArray());
}

} // namespace foundation
