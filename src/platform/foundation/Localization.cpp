/*
 * Turns the text of strings files into key/value tables and answers lookups from them. A lookup
 * takes the mutex and asks tableLocked for the table, which is read from disk the first time its
 * name is used. The bytes are converted to UTF-8 and then parsed by a single forward-moving
 * cursor. The outcome is cached even when loading fails, so an absent or malformed file is tried
 * once per Localization object.
 */
#include "platform/foundation/Localization.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>

namespace foundation {

namespace {

// Applies to files read by tableLocked; text handed straight to parse() is not measured. A file of
// exactly this size is still accepted.
constexpr size_t kMaxTableBytes = 16 * 1024 * 1024;

// Surrogate halves and values past U+10FFFF are replaced by U+FFFD, so what is appended is always
// well-formed UTF-8. For example, 0xE9 takes the two-byte branch and gives C3 A9.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Strings files are UTF-8, or UTF-16 (with a byte-order mark, or recognisable by
// the zero bytes of ASCII text).
std::string toUtf8(std::string_view bytes) {
  // The mark has to go: left in place, it would stand where the parser expects the first key.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
    return std::string(bytes.substr(3));
  bool littleEndian;
  size_t start = 0;
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
    littleEndian = true;
    start = 2;
  } else if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) {
    littleEndian = false;
    // Without a mark the first two bytes decide, which works when the text begins with an ASCII
    // character: a quote is 22 00 in little-endian order and 00 22 in big-endian order. `start`
    // stays 0, as there is nothing to skip.
    start = 2;
  } else if (bytes.size() >= 2 && bytes[0] != 0 && bytes[1] == 0) {
    littleEndian = true;
  } else if (bytes.size() >= 2 && bytes[0] == 0 && bytes[1] != 0) {
    littleEndian = false;
  } else {
    return std::string(bytes);
  }
  std::string out;
  auto unit = [&](size_t i) -> uint32_t {
    const uint8_t a = uint8_t(bytes[i]), b = uint8_t(bytes[i + 1]);
    return littleEndian ? uint32_t(a | (b << 8)) : uint32_t((a << 8) | b);
  };
  // The bound needs two whole bytes, so an odd byte at the end is dropped.
  for (size_t i = start; i + 1 < bytes.size(); i += 2) {
    uint32_t cp = unit(i);
    // A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600. A half without its partner goes on alone and comes out as U+FFFD.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size()) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    appendUtf8(out, cp);
  }
  return out;
}

// Holds only a view, so the text must outlive the parser. The reading helpers return false after
// setting message_, and parse() turns that into the error using the position where reading
// stopped. Use one instance for one parse, since the position is not reset.
class StringsParser {
public:
  explicit StringsParser(std::string_view text) : s_(text) {}

  std::optional<StringsTable> parse(Error* error) {
    StringsTable table;
    for (;;) {
      if (!skipSpaceAndComments()) return fail(error);
      // The text may end only here, between entries, so empty text gives an empty table and not an
      // error.
      if (atEnd()) return table;
      std::string key, value;
      if (!readString(key)) return fail(error);
      if (!skipSpaceAndComments()) return fail(error);
      if (peek() == '=') {
        ++pos_;
        if (!skipSpaceAndComments() || !readString(value)) return fail(error);
        if (!skipSpaceAndComments()) return fail(error);
      } else {
        value = key; // `"key";` stands for `"key" = "key";`
      }
      if (peek() != ';') return fail(error, "expected ';'");
      ++pos_;
      // When a key occurs twice, the later entry wins.
      table[std::move(key)] = std::move(value);
    }
  }

private:
  bool atEnd() const { return pos_ >= s_.size(); }
  // The '\0' given at the end matches nothing the callers test for, so they need no bounds check
  // of their own.
  char peek() const { return atEnd() ? '\0' : s_[pos_]; }

  std::optional<StringsTable> fail(Error* error, const char* why = nullptr) {
    if (why) message_ = why;
    if (error) {
      // Newlines before the position are counted in the converted text. A missing ';' is noticed
      // after white space is skipped, so it may be reported on the line of the next entry.
      const size_t line = 1 + std::count(s_.begin(), s_.begin() + std::min(pos_, s_.size()), '\n');
      *error = Error{"Localization", 1, "line " + std::to_string(line) + ": " + message_};
    }
    return std::nullopt;
  }

  bool skipSpaceAndComments() {
    while (!atEnd()) {
      const char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (s_.substr(pos_, 2) == "//") {
        while (!atEnd() && s_[pos_] != '\n')
          ++pos_;
      } else if (s_.substr(pos_, 2) == "/*") {
        const size_t end = s_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) {
          message_ = "unterminated comment";
          return false;
        }
        pos_ = end + 2;
      } else {
        return true;
      }
    }
    return true;
  }

  // Since '/' is included, "a//b" is one bare word; a comment is recognised only where a token
  // could begin.
  static bool isBareChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$' ||
           c == ':' || c == '/' || c == '-';
  }

  bool readString(std::string& out) {
    if (peek() == '"') return readQuoted(out);
    const size_t start = pos_;
    while (!atEnd() && isBareChar(s_[pos_]))
      ++pos_;
    if (pos_ == start) {
      message_ = atEnd() ? "unexpected end of text" : "expected a string";
      return false;
    }
    out.assign(s_.substr(start, pos_ - start));
    return true;
  }

  // Needs exactly `digits` digits. On failure the position stays on the offending character, so a
  // caller that wants to recover must restore it.
  bool readHex(size_t digits, uint32_t& value) {
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
      const char c = peek();
      if (!std::isxdigit(static_cast<unsigned char>(c))) {
        message_ = "bad \\U escape";
        return false;
      }
      value = value * 16 + uint32_t(std::isdigit(static_cast<unsigned char>(c))
                                        ? c - '0'
                                        : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
      ++pos_;
    }
    return true;
  }

  bool readQuoted(std::string& out) {
    ++pos_; // opening quote
    while (!atEnd()) {
      const char c = s_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (atEnd()) break;
      const char e = s_[pos_++];
      switch (e) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'v':
        out += '\v';
        break;
      case 'U':
      case 'u': {
        uint32_t cp;
        if (!readHex(4, cp)) return false;
        // Looks ahead for the second half of a surrogate pair. If it does not fit, the position
        // goes back so the main loop reads that escape by itself, reporting it if its digits are
        // bad.
        if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(pos_, 2) == "\\U") {
          const size_t save = pos_;
          pos_ += 2;
          uint32_t low;
          if (readHex(4, low) && low >= 0xDC00 && low < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          else
            pos_ = save;
        }
        appendUtf8(out, cp);
        break;
      }
      default:
        // Up to three octal digits name a code point, not a byte: \351 is 3*64 + 5*8 + 1 = 233,
        // written as the two bytes C3 A9.
        if (e >= '0' && e <= '7') {
          uint32_t cp = uint32_t(e - '0');
          for (int i = 0; i < 2 && peek() >= '0' && peek() <= '7'; ++i)
            cp = cp * 8 + uint32_t(s_[pos_++] - '0');
          appendUtf8(out, cp);
        } else {
          out += e; // \" \\ \' and any other character stand for themselves
        }
      }
    }
    message_ = "unterminated string";
    return false;
  }

  std::string_view s_;
  size_t pos_ = 0;
  std::string message_ = "malformed strings file";
};

} // namespace

Localization::Localization(std::string stringsDirectory)
    : directory_(std::move(stringsDirectory)) {}

std::optional<StringsTable> Localization::parse(std::string_view text, Error* error) {
  // Kept in a local because the parser only views it; the resulting table owns its strings.
  const std::string utf8 = toUtf8(text);
  return StringsParser(utf8).parse(error);
}

// The caller must hold mutex_. A name missing from tables_ has not been tried yet, while an empty
// optional records a failed load. The returned pointer stays good because map nodes do not move
// and a stored entry is not replaced.
const StringsTable* Localization::tableLocked(const std::string& table) const {
  if (auto it = tables_.find(table); it != tables_.end())
    return it->second ? &*it->second : nullptr;
  std::optional<StringsTable> loaded;
  // A slash in the name would select a file in another directory. Refused names are cached as
  // missing too.
  const bool safeName = !table.empty() && table.find('/') == std::string::npos && table != "..";
  std::ifstream in(directory_ + "/" + table + ".strings", std::ios::binary);
  if (safeName && in) {
    // Read as it comes: a buffer of the largest size allowed would cost its pages each time.
    std::string bytes;
    char chunk[1 << 14];
    // The last, short read sets the stream's fail state but still delivers bytes, so gcount()
    // decides and not the stream. Reading stops soon after the limit is passed, at most one chunk
    // beyond it.
    while (bytes.size() <= kMaxTableBytes && in.read(chunk, sizeof chunk).gcount() > 0)
      bytes.append(chunk, size_t(in.gcount()));
    Error error;
    if (bytes.size() > kMaxTableBytes)
      std::fprintf(stderr, "strings table %s is too large; ignored\n", table.c_str());
    else if (!(loaded = parse(bytes, &error)))
      std::fprintf(stderr, "strings table %s: %s\n", table.c_str(), error.message.c_str());
  }
  auto& slot = tables_[table];
  slot = std::move(loaded);
  return slot ? &*slot : nullptr;
}

std::optional<std::string> Localization::lookup(const std::string& key,
                                                const std::string& table) const {
  // Held during loading as well, so threads asking for the same new table load it once and the
  // others wait.
  std::lock_guard lock(mutex_);
  const StringsTable* strings = tableLocked(table);
  if (!strings) return std::nullopt;
  auto it = strings->find(key);
  if (it == strings->end()) return std::nullopt;
  return it->second;
}

std::string Localization::localizedString(const std::string& key, const std::string& table) const {
  // Only a missing entry falls back to the key; an entry with an empty value gives an empty
  // string.
  return lookup(key, table).value_or(key);
}

} // namespace foundation
