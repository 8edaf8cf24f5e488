/*
 * Walks the raw bytes of XML and binary property lists and returns the first reason found to
 * refuse them, or nothing. Each entry point builds a scanner for a single call, which refers to
 * the caller's bytes and limits without copying them. The XML scanner moves one shared cursor
 * forward through the text and keeps the names of open elements on a stack. The binary scanner
 * reads the trailer first, since later lookups depend on it, then walks from the top object with
 * its own stack, finishing children before parents so that height, element and weight totals add
 * up towards the root.
 */
#include "platform/foundation/PropertyListShapeCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace foundation {

namespace {

// `what` completes the sentence, so callers pass a phrase in lower case without a full stop.
PropertyListShapeProblem malformed(const std::string& what) {
  return {PropertyList::Malformed, "The property list is damaged: " + what + "."};
}

PropertyListShapeProblem tooDeep(size_t maxDepth) {
  return {PropertyList::TooDeep,
          "The property list is nested more than " + std::to_string(maxDepth) + " levels deep."};
}

PropertyListShapeProblem tooManyElements(size_t maxElements) {
  return {PropertyList::TooManyElements,
          "The property list holds more than " + std::to_string(maxElements) + " elements."};
}

// ---------------------------------------------------------------------------------
// XML: follows the parsing library's lexical rules (comments end at "-->",
// processing instructions at "?>", double quotes protect '>' inside tags) so that
// the nesting seen here is the nesting it would build.

class XmlShapeScanner {
public:
  XmlShapeScanner(const uint8_t* bytes, size_t size, const PropertyListLimits& limits)
      : text_(reinterpret_cast<const char*>(bytes), size), limits_(limits) {}

  std::optional<PropertyListShapeProblem> run() {
    // Ruled out first because tag() looks characters up with strchr, which would also match a NUL
    // as the end of its list.
    if (text_.find('\0') != std::string_view::npos) return malformed("NUL character in XML");
    while (true) {
      const size_t open = text_.find('<', pos_);
      if (open == std::string_view::npos) break;
      pos_ = open + 1;
      if (auto problem = markup()) return problem;
    }
    return std::nullopt;
  }

private:
  // Near the end of the text substr returns fewer characters, so the comparison is simply false.
  // pos_ must not exceed the text size, or substr throws.
  bool at(std::string_view s) const { return text_.substr(pos_, s.size()) == s; }

  // Moves past the next `marker`; with `quoteAware`, markers inside "..." don't count.
  bool skipPast(std::string_view marker, bool quoteAware) {
    while (pos_ < text_.size()) {
      if (quoteAware && text_[pos_] == '"') {
        const size_t close = text_.find('"', pos_ + 1);
        if (close == std::string_view::npos) return false;
        pos_ = close + 1;
        continue;
      }
      if (at(marker)) {
        pos_ += marker.size();
        return true;
      }
      ++pos_;
    }
    return false;
  }

  std::optional<PropertyListShapeProblem> markup() {
    if (at("?")) {
      if (!skipPast("?>", true)) return malformed("unterminated processing instruction");
      return std::nullopt;
    }
    // Quotes have no meaning in a comment: in <!-- 5" wide --> a quote-aware search would run on
    // to some later quote and miss the end. The same holds for the CDATA section below, whose
    // contents may look like tags but add no nesting.
    if (at("!--")) {
      if (!skipPast("-->", false)) return malformed("unterminated comment");
      return std::nullopt;
    }
    if (at("![CDATA[")) {
      if (!skipPast("]]>", false)) return malformed("unterminated CDATA section");
      return std::nullopt;
    }
    if (at("!DOCTYPE")) return doctype();
    // Must come after the three longer tests, which begin with the same character.
    if (at("!")) return malformed("unexpected markup");
    return tag();
  }

  std::optional<PropertyListShapeProblem> doctype() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        const size_t close = text_.find('"', pos_ + 1);
        if (close == std::string_view::npos) break;
        pos_ = close + 1;
        continue;
      }
      if (c == '>') {
        ++pos_;
        return std::nullopt;
      }
      // Declarations between the brackets hold '>' characters of their own, as in [<!ELEMENT a
      // (b)>]>, so from here only "]>" ends the document type.
      if (c == '[') {
        if (!skipPast("]>", true)) break;
        return std::nullopt;
      }
      ++pos_;
    }
    return malformed("unterminated document type");
  }

  std::optional<PropertyListShapeProblem> tag() {
    const size_t nameStart = pos_;
    while (pos_ < text_.size() && !std::strchr(" \r\n\t<>", text_[pos_]))
      ++pos_;
    std::string_view name = text_.substr(nameStart, pos_ - nameStart);
    // The rest of the tag, up to its '>', with quoted attribute values skipped.
    while (pos_ < text_.size() && text_[pos_] != '>') {
      if (text_[pos_] == '<') return malformed("'<' inside a tag");
      if (text_[pos_] == '"') {
        const size_t close = text_.find('"', pos_ + 1);
        if (close == std::string_view::npos) break;
        pos_ = close;
      }
      ++pos_;
    }
    if (pos_ >= text_.size()) return malformed("unterminated tag");
    // pos_ stands on the '>', so the character before it tells <array/> from <array>.
    const bool selfClosing = text_[pos_ - 1] == '/';
    ++pos_;
    // The name ends only at white space or an angle bracket, so <true/> has been read as "true/".
    if (!name.empty() && name.back() == '/') name.remove_suffix(1);

    if (!name.empty() && name.front() == '/') {
      name.remove_prefix(1);
      // Testing for an empty stack first keeps back() and pop_back() valid when a closing tag has
      // no opening one.
      if (open_.empty() || open_.back() != name) return malformed("mismatched closing tag");
      open_.pop_back();
      return std::nullopt;
    }
    // Every value but the root is an element of an array or dictionary.
    if (name != "plist" && name != "key" && values_++ > limits_.maxElements) {
      return tooManyElements(limits_.maxElements);
    }
    if (!selfClosing) {
      // Self-closing tags never get here, so an empty <array/> counts as a value but adds no level
      // to the stack.
      open_.push_back(name);
      // Allow for the <plist> wrapper and a scalar's own element around the containers.
      if (open_.size() > limits_.maxDepth + 2) return tooDeep(limits_.maxDepth);
      if (name == "date" && !dateTextIsValid()) return malformed("invalid or out-of-range date");
    }
    return std::nullopt;
  }

  // The library turns impossible fields and far-away years into garbage times, so
  // only plain "YYYY-MM-DDTHH:MM:SSZ" within the representable years passes.
  bool dateTextIsValid() const {
    // pos_ is just past the opening tag and is not moved here; run() continues from the same place
    // and meets the closing tag itself.
    const size_t end = text_.find('<', pos_);
    if (end == std::string_view::npos || text_.substr(end, 7) != "</date>") return false;
    std::string_view date = text_.substr(pos_, end - pos_);
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!date.empty() && isSpace(date.front()))
      date.remove_prefix(1);
    while (!date.empty() && isSpace(date.back()))
      date.remove_suffix(1);
    static constexpr std::string_view pattern = "dddd-dd-ddTdd:dd:ddZ";
    // Equal lengths let the loop below index both strings, and refuse fractions of a second or a
    // numeric time zone.
    if (date.size() != pattern.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
      const bool digit = date[i] >= '0' && date[i] <= '9';
      if (pattern[i] == 'd' ? !digit : date[i] != pattern[i]) return false;
    }
    // Relies on the pattern check above: these positions are known to hold digits, and at most
    // four of them, so the value cannot overflow.
    const auto field = [&](size_t at, size_t length) {
      int value = 0;
      for (size_t i = at; i < at + length; ++i)
        value = value * 10 + (date[i] - '0');
      return value;
    };
    const int year = field(0, 4), month = field(5, 2), day = field(8, 2);
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int daysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 1933 to 2068 is 68 whole years either side of the start of 2001, or 24,837 days, just inside
    // the roughly 24,855 days that 32-bit signed seconds can span. The month is tested before it
    // indexes daysInMonth; 29 February passes only in a leap year, and a seconds field of 60 is
    // refused.
    return year >= 1933 && year <= 2068 && month >= 1 && month <= 12 && day >= 1 &&
           day <= daysInMonth[month - 1] + (month == 2 && leap ? 1 : 0) && field(11, 2) <= 23 &&
           field(14, 2) <= 59 && field(17, 2) <= 59;
  }

  std::string_view text_;
  // Held by reference, so the caller's limits must outlive the scanner.
  const PropertyListLimits& limits_;
  size_t pos_ = 0;
  size_t values_ = 0;
  // Views into text_, not copies; they stay valid only while the caller's bytes do.
  std::vector<std::string_view> open_;
};

// ---------------------------------------------------------------------------------
// Binary: "bplist00", the objects, a table of object offsets, and a 32-byte
// trailer giving the offset and reference sizes, object count, top object and
// table position. Containers refer to their elements by object number, so one
// object may be used many times; this walk measures the tree the parser would
// build from that graph, remembering each object's result so shared objects are
// visited once.

uint64_t readBigEndian(const uint8_t* p, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i)
    value = (value << 8) | p[i];
  return value;
}

// Counts read from the input can be near 2^64. A sum that wrapped would look small and pass the
// limit checks, while one stuck at the maximum still fails them.
uint64_t saturatingAdd(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

class BinaryShapeScanner {
public:
  BinaryShapeScanner(const uint8_t* bytes, size_t size, const PropertyListLimits& limits)
      : bytes_(bytes), size_(size), limits_(limits) {}

  std::optional<PropertyListShapeProblem> run() {
    // The trailer check also bounds objectCount_, by the table's size and the element limit,
    // before the arrays below are allocated from it.
    if (auto problem = readTrailer()) return problem;
    state_.assign(objectCount_, Unvisited);
    height_.assign(objectCount_, 0);
    elements_.assign(objectCount_, 0);
    weight_.assign(objectCount_, 0);
    keyChecked_.assign(objectCount_, false);
    return walkFrom(topObject_);
  }

private:
  // Active marks containers now on the walk's stack, so meeting one again means a cycle. Done
  // means the object's totals are final and can be reused.
  enum State : uint8_t { Unvisited, Active, Done };

  struct Object {
    uint8_t kind = 0;
    bool container = false;
    uint64_t entries = 0;    // elements or key/value pairs
    uint64_t references = 0; // object numbers that follow (pairs count twice)
    uint64_t referenceStart = 0;
    uint64_t payload = 0; // bytes of a scalar's contents
  };

  // A container being walked. nextReference is the position in its reference list, and the child
  // fields gather totals from the references already absorbed.
  struct Frame {
    uint64_t object;
    Object info;
    uint64_t nextReference = 0;
    uint64_t childHeight = 0;
    uint64_t childElements = 0;
    uint64_t childWeight = 0;
  };

  std::optional<PropertyListShapeProblem> readTrailer() {
    constexpr size_t headerSize = 8, trailerSize = 32;
    // The smallest accepted input is 41 bytes: header, trailer and one byte between them.
    if (size_ < headerSize + trailerSize + 1) return malformed("too short");
    if (std::memcmp(bytes_, "bplist00", headerSize) != 0) {
      return malformed("unsupported binary format version");
    }
    const uint8_t* trailer = bytes_ + size_ - trailerSize;
    offsetSize_ = trailer[6];
    referenceSize_ = trailer[7];
    objectCount_ = readBigEndian(trailer + 8, 8);
    topObject_ = readBigEndian(trailer + 16, 8);
    tableOffset_ = readBigEndian(trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8) {
      return malformed("invalid offset or reference size");
    }
    const uint64_t tableEnd = size_ - trailerSize;
    if (tableOffset_ < headerSize || tableOffset_ >= tableEnd) {
      return malformed("object table out of range");
    }
    // Dividing the table's size avoids the overflow that multiplying an untested count could
    // cause. A 10-byte table with 2-byte offsets has room for 5 objects. Once this holds, any
    // object number below objectCount_ has its entry inside the table.
    if (objectCount_ == 0 || objectCount_ > (tableEnd - tableOffset_) / offsetSize_) {
      return malformed("invalid object count");
    }
    // Every object stands for at least one element of the tree (all but the root).
    if (objectCount_ - 1 > limits_.maxElements) return tooManyElements(limits_.maxElements);
    if (topObject_ >= objectCount_) return malformed("top object out of range");
    return std::nullopt;
  }

  std::optional<uint64_t> objectOffset(uint64_t object) const {
    // `object` must be below objectCount_, which readTrailer() checks for the top object and
    // walkFrom() for each reference. Objects have to lie between the header and the offset table.
    const uint64_t offset =
        readBigEndian(bytes_ + tableOffset_ + object * offsetSize_, offsetSize_);
    if (offset < 8 || offset >= tableOffset_) return std::nullopt;
    return offset;
  }

  // Reads the marker and, for containers, where their references lie.
  std::optional<Object> describe(uint64_t object) const {
    const auto offset = objectOffset(object);
    if (!offset) return std::nullopt;
    const uint8_t marker = bytes_[*offset];
    const uint8_t kind = marker >> 4, info = marker & 0x0F;
    uint64_t position = *offset + 1;
    Object result;
    result.kind = kind;
    switch (kind) {
    case 0x0: // null, booleans, fill
      return result;
    case 0x1: // integer
    case 0x2: // real
      // The low four bits are a power of two: 3 means 8 bytes. The exponent is capped at 4, so the
      // length never exceeds 16.
      result.payload = uint64_t(1) << std::min<uint8_t>(info, 4);
      return fits(position, result.payload) ? std::optional(result) : std::nullopt;
    case 0x3: // date
      result.payload = 8;
      if (info != 3 || !fits(position, result.payload)) return std::nullopt;
      return dateIsRepresentable(bytes_ + position) ? std::optional(result) : std::nullopt;
    case 0x8: // uid
      result.payload = uint64_t(info) + 1;
      return fits(position, result.payload) ? std::optional(result) : std::nullopt;
    default:
      break;
    }
    // Moves `position` past a separate count integer if there is one, so the checks below measure
    // from the first byte of the contents.
    const auto count = readCount(info, position);
    if (!count) return std::nullopt;
    switch (kind) {
    case 0x4: // data
    case 0x5: // ASCII string
      result.payload = *count;
      return fits(position, result.payload) ? std::optional(result) : std::nullopt;
    case 0x6: // UTF-16 string
      // The count is in two-byte units. Without saturation a count of 2^63 would double to 0 and
      // seem to fit.
      result.payload = saturatingAdd(*count, *count);
      return fits(position, result.payload) ? std::optional(result) : std::nullopt;
    case 0xA: // array
    case 0xC: // set
    case 0xD: // dictionary: keys, then values
      result.container = true;
      result.entries = *count;
      result.references = kind == 0xD ? saturatingAdd(*count, *count) : *count;
      result.referenceStart = position;
      // `position` is at most tableOffset_ here, so the subtraction cannot wrap, and dividing
      // avoids overflow in references * referenceSize_. reference() relies on this check to stay
      // in bounds.
      if (result.references > (tableOffset_ - position) / referenceSize_) return std::nullopt;
      return result;
    default:
      return std::nullopt;
    }
  }

  bool fits(uint64_t position, uint64_t length) const {
    // Compares with the space left rather than adding, because position + length could wrap around
    // and appear to fit.
    return position <= tableOffset_ && length <= tableOffset_ - position;
  }

  // The library converts a date's seconds to 32 bits without checking.
  static bool dateIsRepresentable(const uint8_t* p) {
    const uint64_t bits = readBigEndian(p, 8);
    double seconds;
    // The bytes were assembled into an integer first, so copying its bits gives the double
    // whatever the byte order in memory.
    std::memcpy(&seconds, &bits, sizeof seconds);
    return std::isfinite(seconds) && std::abs(seconds) < 2147483647.0;
  }

  // Dictionary keys must be strings without NUL characters (the library aborts on
  // a key whose length disagrees with its C string); other strings must have none either.
  bool isValidKey(uint64_t object, const Object& info) const {
    // describe() must have succeeded for this object: keyStart() uses the offset without testing
    // it, and info.payload is trusted as the length in bytes.
    if (info.kind != 0x5 && info.kind != 0x6) return false;
    const uint64_t length = info.payload;
    const uint8_t* start = bytes_ + keyStart(object);
    if (info.kind == 0x5) return std::memchr(start, 0, length) == nullptr;
    // Only a pair of zero bytes is a NUL. The letter A is stored as 00 41, so single zero bytes
    // are normal.
    for (uint64_t i = 0; i + 1 < length; i += 2) {
      if (start[i] == 0 && start[i + 1] == 0) return false;
    }
    return true;
  }

  // Where a string's characters start: after the marker and any count integer.
  uint64_t keyStart(uint64_t object) const {
    uint64_t position = *objectOffset(object) + 1;
    // The result can be ignored because describe() has already accepted the same count; only the
    // moved position matters. A 20-character ASCII string starts 5F 10 14, so its characters begin
    // three bytes after the object's offset.
    if ((bytes_[position - 1] & 0x0F) == 0x0F) readCount(0x0F, position);
    return position;
  }

  // A count below 15 sits in the marker; otherwise an integer object follows.
  std::optional<uint64_t> readCount(uint8_t info, uint64_t& position) const {
    if (info != 0x0F) return info;
    if (position >= tableOffset_) return std::nullopt;
    const uint8_t marker = bytes_[position];
    // The count must be an integer of 1, 2, 4 or 8 bytes, which always fits in 64 bits. After 5F,
    // the bytes 10 14 give a width of 1 and a count of 20.
    if ((marker >> 4) != 0x1 || (marker & 0x0F) > 3) return std::nullopt;
    const uint64_t width = uint64_t(1) << (marker & 0x0F);
    if (position + 1 + width > tableOffset_) return std::nullopt;
    const uint64_t count = readBigEndian(bytes_ + position + 1, width);
    position += 1 + width;
    return count;
  }

  uint64_t reference(const Frame& frame) const {
    return readBigEndian(bytes_ + frame.info.referenceStart + frame.nextReference * referenceSize_,
                         referenceSize_);
  }

  // Settles one object once its children are known, storing the totals that absorb() adds for each
  // use of it. Scalars pass zeros and keep height and element count 0.
  std::optional<PropertyListShapeProblem> finish(uint64_t object, const Object& info,
                                                 uint64_t childHeight, uint64_t childElements,
                                                 uint64_t childWeight) {
    state_[object] = Done;
    // The library would cut such a string short without a word; we never write one.
    if ((info.kind == 0x5 || info.kind == 0x6) && !isValidKey(object, info))
      return malformed("a string holds a NUL character");
    if (!info.container) {
      weight_[object] = saturatingAdd(1, info.payload);
      if (weight_[object] > limits_.maxBytes) return expandsTooFar();
      return std::nullopt;
    }
    const uint64_t height = childHeight + 1;
    // The stack check in walkFrom() sees only the path by which an object is first reached. A
    // shared container reused further down is not walked again, so its stored height has to be
    // tested here.
    if (height > limits_.maxDepth) return tooDeep(limits_.maxDepth);
    const uint64_t elements = saturatingAdd(info.entries, childElements);
    if (elements > limits_.maxElements) return tooManyElements(limits_.maxElements);
    // One for the object, one per reference, plus the children at each use: an array naming the
    // same 1000-byte string ten times weighs 1 + 10 + 10 * 1001 = 10021.
    const uint64_t weight = saturatingAdd(saturatingAdd(1, info.references), childWeight);
    if (weight > limits_.maxBytes) return expandsTooFar();
    height_[object] = uint32_t(height);
    elements_[object] = elements;
    weight_[object] = weight;
    return std::nullopt;
  }

  PropertyListShapeProblem expandsTooFar() const {
    return {PropertyList::TooLarge, "The property list expands to more than " +
                                        std::to_string(limits_.maxBytes) + " bytes."};
  }

  std::optional<PropertyListShapeProblem> walkFrom(uint64_t top) {
    const auto topInfo = describe(top);
    if (!topInfo) return malformed("invalid object");
    if (!topInfo->container) return finish(top, *topInfo, 0, 0, 0);

    std::vector<Frame> stack;
    stack.push_back(Frame{top, *topInfo});
    state_[top] = Active;
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.nextReference == frame.info.references) {
        // Copied because pop_back() destroys the frame, and `frame` with it.
        const Frame done = frame;
        stack.pop_back();
        if (auto problem = finish(done.object, done.info, done.childHeight, done.childElements,
                                  done.childWeight)) {
          return problem;
        }
        if (!stack.empty()) absorb(stack.back(), done.object);
        continue;
      }
      const uint64_t child = reference(frame);
      if (child >= objectCount_) return malformed("object reference out of range");
      // Keys fill the first half of the references: with 3 pairs, references 0 to 2 are keys and 3
      // to 5 are values. keyChecked_ is separate from Done because an object finished as a value,
      // such as an integer, may still be no valid key.
      if (frame.info.kind == 0xD && frame.nextReference < frame.info.entries &&
          !keyChecked_[child]) {
        const auto key = describe(child);
        if (!key || !isValidKey(child, *key)) return malformed("invalid dictionary key");
        keyChecked_[child] = true;
      }
      // Must precede the descent below; otherwise a cycle would be followed until it was reported
      // as too deep instead of as damage.
      if (state_[child] == Active) return malformed("an object contains itself");
      if (state_[child] == Done) {
        absorb(frame, child);
        continue;
      }
      const auto info = describe(child);
      if (!info) return malformed("invalid object");
      if (!info->container) {
        if (auto problem = finish(child, *info, 0, 0, 0)) return problem;
        absorb(frame, child);
        continue;
      }
      // The stack holds the open containers, so this child would be level size() + 1. With a limit
      // of 64, the 65th is refused before it is pushed.
      if (stack.size() >= limits_.maxDepth) return tooDeep(limits_.maxDepth);
      // The parent's nextReference still points at this child; absorb() moves it on when the
      // child's frame is finished.
      state_[child] = Active;
      stack.push_back(Frame{child, *info}); // invalidates `frame`
    }
    return std::nullopt;
  }

  // Adds a finished child's totals and steps to the next reference. It runs once per reference, so
  // shared objects count at each use: an array holding one two-element array twice has 2 + 2 + 2 =
  // 6 elements. Height takes the maximum, since siblings do not nest.
  void absorb(Frame& parent, uint64_t child) {
    parent.childHeight = std::max<uint64_t>(parent.childHeight, height_[child]);
    parent.childElements = saturatingAdd(parent.childElements, elements_[child]);
    parent.childWeight = saturatingAdd(parent.childWeight, weight_[child]);
    ++parent.nextReference;
  }

  const uint8_t* bytes_;
  size_t size_;
  const PropertyListLimits& limits_;
  uint8_t offsetSize_ = 0, referenceSize_ = 0;
  uint64_t objectCount_ = 0, topObject_ = 0, tableOffset_ = 0;
  // This and the arrays below are indexed by object number and sized in run().
  std::vector<State> state_;
  std::vector<uint32_t> height_; // bounded by maxDepth when stored
  std::vector<uint64_t> elements_;
  std::vector<uint64_t> weight_;
  std::vector<bool> keyChecked_;
};

} // namespace

std::optional<PropertyListShapeProblem>
checkXmlPropertyListShape(const uint8_t* bytes, size_t size, const PropertyListLimits& limits) {
  // The scanner keeps its cursor and counters from one run() to the next, so each check needs a
  // new one.
  return XmlShapeScanner(bytes, size, limits).run();
}

std::optional<PropertyListShapeProblem>
checkBinaryPropertyListShape(const uint8_t* bytes, size_t size, const PropertyListLimits& limits) {
  return BinaryShapeScanner(bytes, size, limits).run();
}

} // namespace foundation
