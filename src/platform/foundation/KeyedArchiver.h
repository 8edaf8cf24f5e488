#pragma once

// Keyed archives: a graph of objects stored by class name in a property list.
//
// Format (version 1). The archive is a property-list dictionary:
//
//   "$archiver"  string   "LumiscopeKeyedArchiver"
//   "$version"   integer  1
//   "$top"       item     the root: a reference to an object, or an array item
//   "$objects"   array    the object table; each object appears once, and is
//                         referred to by its position (counting from 0)
//
// Each entry of "$objects" is an object record:
//
//   { "$class": <class name, string>, "$keys": { <key>: item, ... } }
//
// An item is a dictionary with exactly one of these keys:
//
//   { "$value": <any property-list value> }   a plain value (string, number, bool,
//                                             data, date, or arrays and dictionaries
//                                             of those), stored as it is
//   { "$ref": <integer> }                     an object: its position in "$objects"
//   { "$array": [ item, ... ] }               an array holding at least one object;
//                                             its items are "$value" or "$ref" items
//
// The same shared object (passed as a shared_ptr) encoded twice in one archive is
// stored once and read back as one shared object; objects passed by reference are
// stored at each use. Reading checks the whole shape: every item and record, references
// in range, no object that contains itself, nesting of objects at most 64 deep, and
// the property-list limits for size, depth and counts. Unknown classes, unknown
// versions and foreign files are refused.
//
// Keys beginning with '$' are free for callers: items are always wrapped, so no
// stored key is ever mistaken for a marker.

#include "platform/foundation/ArchiveElement.h"
#include "platform/foundation/Coding.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace foundation {

// Encodes objects into a keyed archive. Objects receive it in encodeWithCoder and
// store their state under keys; the static functions make whole archives.
class KeyedArchiver {
public:
  static constexpr const char* ErrorDomain = "KeyedArchiveErrorDomain";
  enum ErrorCode : int {
    EncodingFailed = 1, // a cycle, too deep a graph, or a missing object in an array
    Damaged,            // not a keyed archive of ours, or damaged
    UnknownClass,       // an object of a class that nobody registered
    DecodingFailed,     // a registered class refused its keys
    FileFailed,         // the file could not be read or written
    WrongRootKind,      // an object at the root where an array was asked for, or the reverse
  };
  static constexpr int64_t FormatVersion = 1;
  static constexpr const char* ArchiverName = "LumiscopeKeyedArchiver";
  static constexpr size_t MaxObjectDepth = 64;

  // Archives with `root` as the top object (or a top array of values and objects).
  // Nothing on failure, with `error` filled in.
  static std::optional<Data>
  archivedDataWithRootObject(const Coding& root,
                             PropertyListFormat format = PropertyListFormat::Binary,
                             Error* error = nullptr);
  static std::optional<Data>
  archivedDataWithRootObject(const ObjectArray& root,
                             PropertyListFormat format = PropertyListFormat::Binary,
                             Error* error = nullptr);
  // Writes a binary archive atomically (temporary file beside `path`, then rename).
  static bool archiveRootObjectToFile(const Coding& root, const std::string& path,
                                      Error* error = nullptr);
  static bool archiveRootObjectToFile(const ObjectArray& root, const std::string& path,
                                      Error* error = nullptr);

  // Encoding under a key; a later encode under the same key replaces the earlier.
  // A null Value or a null object encodes nothing (decoding finds the key absent).
  void encodeValue(const Value& value, const std::string& key);
  void encodeBool(bool value, const std::string& key) { encodeValue(Value(value), key); }
  void encodeInteger(int64_t value, const std::string& key) { encodeValue(Value(value), key); }
  // Stored as a double holding the float: decodeFloat gives back the same float.
  void encodeFloat(float value, const std::string& key) { encodeValue(Value(value), key); }
  void encodeDouble(double value, const std::string& key) { encodeValue(Value(value), key); }
  void encodeObject(const Coding& object, const std::string& key);
  void encodeObject(const std::shared_ptr<const Coding>& object, const std::string& key);
  // An array of plain values and objects. Arrays without objects are stored as
  // plain values (and may be decoded with decodeValue too).
  void encodeArray(const ObjectArray& array, const std::string& key);

  KeyedArchiver(const KeyedArchiver&) = delete;
  KeyedArchiver& operator=(const KeyedArchiver&) = delete;

private:
  KeyedArchiver() = default;

  std::optional<Data> finish(const Value& top, PropertyListFormat format, Error* error);
  Value referenceItem(const Coding& object, std::shared_ptr<const Coding> owner);
  Value arrayItem(const ObjectArray& array);
  void setItem(const std::string& key, Value item);
  void failWith(const std::string& message);

  Array objects_;
  std::unordered_map<const Coding*, int64_t> positions_; // shared objects already stored
  std::vector<std::shared_ptr<const Coding>> retained_;
  std::vector<const Coding*> encoding_; // objects whose encodeWithCoder is running
  std::vector<Dictionary> keys_;        // keys of those objects, innermost last
  std::optional<std::string> failure_;
};

} // namespace foundation
