#pragma once

// Reading keyed archives (the format is described in KeyedArchiver.h).

#include "platform/foundation/ArchiveElement.h"
#include "platform/foundation/Coding.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace foundation {

// Decodes keyed archives. A class's factory receives the unarchiver positioned on
// the keys of the object being decoded and reads them with the decode functions.
//
// Missing keys give the usual fallbacks (0, NO, empty, nullptr). A key holding the
// wrong kind of thing (a number where a string is asked for, a value where an object
// is asked for, an object of another class) fails the whole unarchiving: the caller
// gets nullptr and an error, never a half-read graph. A factory may also refuse with
// failWithError, or by returning nullptr.
class KeyedUnarchiver {
public:
  using Factory = std::function<std::shared_ptr<Coding>(KeyedUnarchiver& decoder)>;

  // Thread-safe; registering a name again replaces its factory.
  static void registerClass(const std::string& className, Factory factory);

  // The root object, or nullptr with `error` filled in (also when the root is an array).
  static std::shared_ptr<Coding> unarchiveObjectWithData(const Data& data, Error* error = nullptr);
  static std::shared_ptr<Coding> unarchiveObjectWithFile(const std::string& path,
                                                         Error* error = nullptr);
  // The root array, or nothing with `error` filled in (also when the root is an object).
  static std::optional<ObjectArray> unarchiveArrayWithData(const Data& data,
                                                           Error* error = nullptr);
  static std::optional<ObjectArray> unarchiveArrayWithFile(const std::string& path,
                                                           Error* error = nullptr);

  // --- For factories: the keys of the object being decoded.
  bool containsValueForKey(const std::string& key) const;
  // A plain value; null when absent.
  Value decodeValue(const std::string& key);
  std::string decodeString(const std::string& key);
  Data decodeData(const std::string& key);
  // Numbers convert among integer, real and bool.
  bool decodeBool(const std::string& key);
  int64_t decodeInteger(const std::string& key);
  float decodeFloat(const std::string& key);
  double decodeDouble(const std::string& key);
  std::shared_ptr<Coding> decodeObject(const std::string& key);
  template <class T> std::shared_ptr<T> decodeObjectOfClass(const std::string& key) {
    std::shared_ptr<Coding> object = decodeObject(key);
    if (!object) return nullptr;
    auto typed = std::dynamic_pointer_cast<T>(object);
    if (!typed) failWithError("the object under \"" + key + "\" is of the wrong class.");
    return typed;
  }
  // An array of plain values and objects (also a plain array value); empty when absent.
  ObjectArray decodeArray(const std::string& key);

  // Marks the archive as unreadable; the first message is the one reported.
  void failWithError(const std::string& message);
  bool hasFailed() const { return failure_.has_value(); }

  KeyedUnarchiver(const KeyedUnarchiver&) = delete;
  KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

private:
  enum class RecordState { Unread, Reading, Read };

  KeyedUnarchiver() = default;

  static std::optional<Value> readArchiveData(const Data& data, Error* error);
  static std::optional<Value> readArchiveFile(const std::string& path, Error* error);
  static std::shared_ptr<Coding> objectFromArchive(const Value& archive, Error* error);
  static std::optional<ObjectArray> arrayFromArchive(const Value& archive, Error* error);
  bool open(const Value& archive);
  void guarded(const std::function<void()>& decode);
  void fail(KeyedArchiver::ErrorCode code, const std::string& detail);

  const Value* item(const std::string& key) const;
  std::optional<Value> plainValue(const std::string& key);
  std::shared_ptr<Coding> objectAt(const Value& position);
  std::optional<ObjectArray> elementsOf(const Value& item, const std::string& where);

  const Array* objects_ = nullptr;
  std::vector<RecordState> states_;
  std::vector<std::shared_ptr<Coding>> decoded_;
  std::vector<const Dictionary*> keys_; // keys of the objects being decoded, innermost last
  const Value* top_ = nullptr;
  std::optional<Error> failure_;
};

} // namespace foundation
