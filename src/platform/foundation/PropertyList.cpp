/*
 * Converts between Value trees and property lists in binary or XML form, with libplist handling
 * the formats. Reading checks the size and shape of the bytes first, lets the library parse them,
 * then has ValueReader turn the nodes into values while counting depth and elements. Writing goes
 * the other way: PlistWriter builds a library tree, refusing what the format cannot carry, and
 * serialize turns that tree into bytes. readFile and writeFile put file handling around these two
 * paths.
 */
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PropertyListShapeCheck.h"

#include <QFile>
#include <QString>

#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation {

namespace {

// The parsing library recurses per nesting level; deeper limits are not honoured.
constexpr size_t kDeepestSupportedNesting = 1024;

struct PlistDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// For the iterators and key copies that the library allocates with malloc and leaves to the caller
// to free.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

Error makeError(PropertyList::ErrorCode code, std::string message) {
  return Error{PropertyList::ErrorDomain, code, std::move(message)};
}

// Callers may pass a null error when they only need to know that something failed.
bool fail(Error* error, PropertyList::ErrorCode code, std::string message) {
  if (error) *error = makeError(code, std::move(message));
  return false;
}

// parse treats whatever does not start with these six bytes as XML.
bool isBinary(const Data& bytes) {
  static constexpr char magic[] = "bplist";
  return bytes.size() >= 6 && std::memcmp(bytes.data(), magic, 6) == 0;
}

// ---------------------------------------------------------------------------------
// plist_t -> Value, counting depth and elements against the limits.

class ValueReader {
public:
  explicit ValueReader(const PropertyListLimits& limits) : limits_(limits) {}

  std::optional<Value> read(plist_t node, Error* error) {
    Value result;
    if (!convert(node, 0, result)) {
      if (error) *error = error_;
      return std::nullopt;
    }
    return result;
  }

private:
  // Fills `out` and returns true, or sets error_ and returns false, which ends the whole read. A
  // scalar root has depth 0; each container adds one, so an outermost array is at depth 1.
  bool convert(plist_t node, size_t depth, Value& out) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      out = Value(b != 0);
      return true;
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      out = Value(int64_t(u)); // the library keeps signed integers as their bit pattern
      return true;
    }
    case PLIST_REAL: {
      double d = 0.0;
      plist_get_real_val(node, &d);
      out = Value(d);
      return true;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      uint64_t length = 0;
      // The text still belongs to the node, so it is copied. The explicit length is used rather
      // than a search for the end.
      const char* text = plist_get_string_ptr(node, &length);
      out = Value(text ? std::string(text, length) : std::string());
      return true;
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      const auto* begin = reinterpret_cast<const uint8_t*>(bytes);
      out = Value(bytes ? Data(begin, begin + length) : Data());
      return true;
    }
    case PLIST_DATE:
      out = Value(readDate(node));
      return true;
    case PLIST_UID: {
      // Archives of other programs refer to objects this way; keep the number.
      uint64_t uid = 0;
      plist_get_uid_val(node, &uid);
      // The number comes back as a one-entry dictionary; PlistWriter has no case for it and writes
      // an ordinary dictionary.
      out = Value(Dictionary{{"CF$UID", Value(int64_t(uid))}});
      return true;
    }
    case PLIST_ARRAY:
      return convertArray(node, depth + 1, out);
    case PLIST_DICT:
      return convertDictionary(node, depth + 1, out);
    default:
      error_ = makeError(PropertyList::Malformed,
                         "The property list is damaged: it holds an unknown kind of value.");
      return false;
    }
  }

  static Date readDate(plist_t node) {
    int32_t seconds = 0, microseconds = 0;
    plist_get_date_val(node, &seconds, &microseconds);
    // The library truncates toward zero and hands back the fraction without its
    // sign; for dates before 2001 the fraction counts backwards. (Within the first
    // second before 2001 the sign is lost: such dates read back after it.)
    const double fraction = std::abs(microseconds) / 1e6;
    // For -1.25 the library gives -1 and 250000 microseconds: subtracting yields -1.25, where
    // adding would yield -0.75.
    return Date{seconds < 0 ? seconds - fraction : seconds + fraction};
  }

  // Called on entering a container, before its children are converted, so an oversized one is
  // refused early. Counts add up over the whole tree: an array of two arrays with three numbers
  // each counts 2 + 3 + 3 = 8 elements.
  bool enter(size_t depth, size_t count) {
    if (depth > limits_.maxDepth) {
      error_ =
          makeError(PropertyList::TooDeep, "The property list is nested more than " +
                                               std::to_string(limits_.maxDepth) + " levels deep.");
      return false;
    }
    elements_ += count;
    if (elements_ > limits_.maxElements) {
      error_ = makeError(PropertyList::TooManyElements, "The property list holds more than " +
                                                            std::to_string(limits_.maxElements) +
                                                            " elements.");
      return false;
    }
    return true;
  }

  bool convertArray(plist_t node, size_t depth, Value& out) {
    const uint32_t count = plist_array_get_size(node);
    if (!enter(depth, count)) return false;
    Array array;
    // Comes after enter(), so the limit on elements also bounds this allocation.
    array.reserve(count);
    plist_array_iter iterator = nullptr;
    plist_array_new_iter(node, &iterator);
    std::unique_ptr<void, FreeDeleter> iteratorOwner(iterator);
    for (plist_t item = nullptr;;) {
      plist_array_next_item(node, iterator, &item);
      if (!item) break;
      // Converts straight into the new slot. Deeper levels fill arrays of their own, so the
      // reference stays valid during the call.
      if (!convert(item, depth, array.emplace_back())) return false;
    }
    out = Value(std::move(array));
    return true;
  }

  bool convertDictionary(plist_t node, size_t depth, Value& out) {
    if (!enter(depth, plist_dict_get_size(node))) return false;
    Dictionary dictionary;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    std::unique_ptr<void, FreeDeleter> iteratorOwner(iterator);
    for (;;) {
      char* rawKey = nullptr;
      plist_t item = nullptr;
      plist_dict_next_item(node, iterator, &rawKey, &item);
      // Owned from here on, so the key copy is freed on each way out of the loop body.
      std::unique_ptr<char, FreeDeleter> key(rawKey);
      // A null item marks the end of the dictionary.
      if (!item) break;
      if (!convert(item, depth, dictionary[key ? key.get() : ""])) return false;
    }
    out = Value(std::move(dictionary));
    return true;
  }

  // Only a reference: the limits must outlive the reader. parse passes its own local copy, which
  // does.
  const PropertyListLimits& limits_;
  size_t elements_ = 0;
  Error error_;
};

// ---------------------------------------------------------------------------------
// Value -> plist_t, refusing what a property list cannot hold or we could not read back.

class PlistWriter {
public:
  // Returns an owned tree, or null with the reason in `error`. A refusal anywhere in the value
  // fails the whole write, so no partial tree gets out.
  PlistPtr write(const Value& value, Error* error) {
    PlistPtr node(convert(value, 0));
    if (!node && error) *error = error_;
    return node;
  }

private:
  // Returns null so that a converter can record the reason and give up in one statement.
  plist_t refuse(PropertyList::ErrorCode code, const std::string& message) {
    error_ = makeError(code, message);
    return nullptr;
  }

  plist_t convert(const Value& value, size_t depth) {
    switch (value.type()) {
    case Value::Type::Null:
      return refuse(PropertyList::Unrepresentable, "A property list cannot hold a null value.");
    case Value::Type::Bool:
      return plist_new_bool(value.toBool() ? 1 : 0);
    case Value::Type::Integer:
      return plist_new_uint(uint64_t(value.toInteger()));
    case Value::Type::Real:
      return plist_new_real(value.toDouble());
    case Value::Type::String: {
      // The library takes a C string and would silently drop everything after a NUL.
      const std::string& text = *value.asString();
      if (text.find('\0') != std::string::npos) {
        return refuse(PropertyList::Unrepresentable,
                      "A property list cannot hold a string with a NUL character.");
      }
      return plist_new_string(text.c_str());
    }
    case Value::Type::Data: {
      const Data& bytes = *value.asData();
      // An empty Data may have a null data(), so the library gets a real address with length 0.
      static const char empty = 0;
      return plist_new_data(bytes.empty() ? &empty : reinterpret_cast<const char*>(bytes.data()),
                            bytes.size());
    }
    case Value::Type::Date:
      return convertDate(*value.asDate());
    case Value::Type::Array:
      return convertArray(*value.asArray(), depth + 1);
    case Value::Type::Dictionary:
      return convertDictionary(*value.asDictionary(), depth + 1);
    }
    return nullptr;
  }

  plist_t convertDate(const Date& date) {
    // The range is tested while this is still a double, because casting NaN, infinity or a number
    // too large to int64_t is undefined.
    const double value = date.secondsSinceReferenceDate;
    // The library keeps whole seconds in 32 bits.
    if (!std::isfinite(value) || std::trunc(value) < std::numeric_limits<int32_t>::min() ||
        std::trunc(value) > std::numeric_limits<int32_t>::max()) {
      return refuse(PropertyList::Unrepresentable,
                    "A property list cannot hold a date this far from the year 2001.");
    }
    // Same sign for both parts: the library adds them.
    int64_t seconds = int64_t(std::trunc(value));
    // What is left after the whole seconds, with the same sign: -1.25 becomes -1 and -250000.
    int64_t microseconds = std::llround((value - double(seconds)) * 1e6);
    // Rounding can reach a full second: 1.9999999 gives 1 and 1000000, which is carried over to 2
    // and 0.
    if (microseconds >= 1'000'000 || microseconds <= -1'000'000) {
      seconds += microseconds / 1'000'000;
      microseconds %= 1'000'000;
    }
    // Checked again because the carry can step over the limit: 2147483647.9999998 passes the first
    // test but rounds up to 2147483648.
    if (seconds < std::numeric_limits<int32_t>::min() ||
        seconds > std::numeric_limits<int32_t>::max()) {
      return refuse(PropertyList::Unrepresentable,
                    "A property list cannot hold a date this far from the year 2001.");
    }
    return plist_new_date(int32_t(seconds), int32_t(microseconds));
  }

  bool enter(size_t depth, size_t count) {
    // Writing has no limits parameter: the default limits apply, with the depth also capped at
    // what parse supports.
    const PropertyListLimits defaults;
    if (depth > std::min(defaults.maxDepth, kDeepestSupportedNesting)) {
      refuse(PropertyList::TooDeep, "The value is nested too deeply for a property list.");
      return false;
    }
    elements_ += count;
    if (elements_ > defaults.maxElements) {
      refuse(PropertyList::TooManyElements,
             "The value holds too many elements for a property list.");
      return false;
    }
    return true;
  }

  plist_t convertArray(const Array& array, size_t depth) {
    if (!enter(depth, array.size())) return nullptr;
    // Owns the unfinished array, so an early return frees it together with the children already
    // added.
    PlistPtr node(plist_new_array());
    for (const Value& element : array) {
      plist_t child = convert(element, depth);
      if (!child) return nullptr;
      // The array takes over the child here, which is why the child needs no owner of its own.
      plist_array_append_item(node.get(), child);
    }
    return node.release();
  }

  plist_t convertDictionary(const Dictionary& dictionary, size_t depth) {
    if (!enter(depth, dictionary.size())) return nullptr;
    PlistPtr node(plist_new_dict());
    for (const auto& [key, element] : dictionary) {
      // Keys are passed as C strings too; a cut-off key could also collide with another one.
      if (key.find('\0') != std::string::npos) {
        return refuse(PropertyList::Unrepresentable,
                      "A property list cannot hold a key with a NUL character.");
      }
      plist_t child = convert(element, depth);
      if (!child) return nullptr;
      plist_dict_set_item(node.get(), key.c_str(), child);
    }
    return node.release();
  }

  // Never reset, so one writer serves one tree; serialize makes a new one for each call.
  size_t elements_ = 0;
  Error error_;
};

} // namespace

std::optional<Value> PropertyList::parse(const Data& bytes, Error* error,
                                         const PropertyListLimits& requestedLimits) {
  PropertyListLimits limits = requestedLimits;
  // A caller may ask for less depth than the library can take, but not for more.
  limits.maxDepth = std::min(limits.maxDepth, kDeepestSupportedNesting);
  const auto refuse = [&](ErrorCode code, std::string message) -> std::optional<Value> {
    fail(error, code, std::move(message));
    return std::nullopt;
  };

  if (bytes.empty()) return refuse(Malformed, "The property list is empty.");
  // The library takes lengths as 32-bit numbers, so larger input is refused even when the caller's
  // limit would allow it; the casts below rely on this.
  if (bytes.size() > limits.maxBytes || bytes.size() > std::numeric_limits<uint32_t>::max()) {
    return refuse(TooLarge, "The property list is larger than " + std::to_string(limits.maxBytes) +
                                " bytes.");
  }
  const bool binary = isBinary(bytes);
  // Must come before the library sees the bytes: its parser recurses per nesting level, so the
  // depth has to be bounded by then.
  const auto problem = binary ? checkBinaryPropertyListShape(bytes.data(), bytes.size(), limits)
                              : checkXmlPropertyListShape(bytes.data(), bytes.size(), limits);
  if (problem) return refuse(problem->code, problem->message);

  plist_t root = nullptr;
  const char* raw = reinterpret_cast<const char*>(bytes.data());
  if (binary) {
    plist_from_bin(raw, uint32_t(bytes.size()), &root);
  } else {
    plist_from_xml(raw, uint32_t(bytes.size()), &root);
  }
  // Frees the node tree on return. The resulting Value holds copies and does not depend on it.
  PlistPtr owner(root);
  if (!root) {
    return refuse(Malformed, binary ? "The property list is damaged: the binary data is invalid."
                                    : "The property list is damaged or not a property list.");
  }
  // Counts again on the parsed tree, with the same limits that the shape check was given.
  return ValueReader(limits).read(root, error);
}

std::optional<Value> PropertyList::readFile(const std::string& path, Error* error,
                                            const PropertyListLimits& limits) {
  // Opened by the system's bytes of its name, and without waiting: a FIFO or a device would
  // block the open (or the reads) for ever, so only a regular file is read.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    fail(error, ReadFailed, "Could not read the file \"" + path + "\": " + std::strerror(errno));
    return std::nullopt;
  }
  struct stat status {};
  // Asks about the open descriptor, not the path, so the file checked is the one that is read even
  // if the name is replaced meanwhile.
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    fail(error, ReadFailed, "This is not a file: " + path);
    return std::nullopt;
  }
  ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  QFile file;
  // From a successful open on, the QFile closes the descriptor on each return; only a failed open
  // leaves that to this function.
  if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(descriptor);
    fail(error, ReadFailed,
         "Could not read the file \"" + path + "\": " + file.errorString().toStdString());
    return std::nullopt;
  }
  // Refuse an over-size file before reading it into memory; read at most one byte
  // past the limit in case it grows meanwhile (or is not a regular file).
  const qint64 maxBytes =
      qint64(std::min<size_t>(limits.maxBytes, std::numeric_limits<uint32_t>::max()));
  if (file.size() > maxBytes) {
    fail(error, TooLarge,
         "The file \"" + path + "\" is larger than " + std::to_string(limits.maxBytes) + " bytes.");
    return std::nullopt;
  }
  // Read as the file goes, never reserving the whole limit for a small file; stop one byte
  // past the limit.
  QByteArray contents;
  // One byte more than the size seen, so a file that has not grown fits without another
  // allocation.
  contents.reserve(qsizetype(std::min(file.size(), maxBytes) + 1));
  while (contents.size() <= maxBytes) {
    // With a limit of 100000 bytes the first read asks for 65536 and the next for at most 34465.
    // Ending up with 100001 bytes proves the file too large.
    const QByteArray chunk = file.read(std::min<qint64>(1 << 16, maxBytes + 1 - contents.size()));
    // An empty chunk means either the end of the file or a read error; file.error() tells them
    // apart below.
    if (chunk.isEmpty()) break;
    contents += chunk;
  }
  if (contents.size() > maxBytes) {
    fail(error, TooLarge,
         "The file \"" + path + "\" is larger than " + std::to_string(limits.maxBytes) + " bytes.");
    return std::nullopt;
  }
  if (file.error() != QFileDevice::NoError) {
    fail(error, ReadFailed,
         "Could not read the file \"" + path + "\": " + file.errorString().toStdString());
    return std::nullopt;
  }
  const auto* begin = reinterpret_cast<const uint8_t*>(contents.constData());
  // A separate error lets the path be put in front of the message while the code set by parse is
  // kept.
  Error parseError;
  auto value = parse(Data(begin, begin + contents.size()), &parseError, limits);
  if (!value && error) {
    *error = parseError;
    error->message = "The file \"" + path + "\" could not be read. " + parseError.message;
  }
  return value;
}

// Returns empty data on failure and never on success, so writeFile can use emptiness as its test.
Data PropertyList::serialize(const Value& value, PropertyListFormat format, Error* error) {
  PlistPtr root = PlistWriter().write(value, error);
  if (!root) return {};
  char* raw = nullptr;
  uint32_t length = 0;
  Data result;
  if (format == PropertyListFormat::XML) {
    plist_to_xml(root.get(), &raw, &length);
  } else {
    plist_to_bin(root.get(), &raw, &length);
  }
  // The buffer itself decides success: a missing or empty one counts as a failed conversion.
  if (raw && length > 0) {
    const auto* begin = reinterpret_cast<const uint8_t*>(raw);
    result.assign(begin, begin + length);
  } else {
    fail(error, Unrepresentable, "The value could not be converted to a property list.");
  }
  // The buffer belongs to the library and is released by the function for its format, after the
  // bytes were copied.
  if (raw && format == PropertyListFormat::XML) plist_to_xml_free(raw);
  if (raw && format == PropertyListFormat::Binary) plist_to_bin_free(raw);
  return result;
}

bool PropertyList::writeFile(const Value& value, const std::string& path, PropertyListFormat format,
                             Error* error) {
  const Data bytes = serialize(value, format, error);
  // Nothing at `path` has been touched yet, so a value that cannot be converted leaves an existing
  // file as it was.
  if (bytes.empty()) return false;
  return writeFileAtomically(path, bytes, error, ErrorDomain, WriteFailed);
}

} // namespace foundation
