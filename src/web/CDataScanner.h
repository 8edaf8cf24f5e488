#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// A cursor over a byte buffer with the small scanning steps a hand-written reader needs.
// Nothing is ever read beyond the data: at the end there is no current character and
// every test for one fails.
class CDataScanner {
public:
  // The characters a number run is made of (no plus sign).
  static constexpr std::string_view sDoubleCharacters = "0123456789eE-.";

  virtual ~CDataScanner() = default;

  virtual void setData(std::span<const uint8_t> bytes);
  const std::vector<uint8_t>& data() const { return data_; }
  size_t length() const { return data_.size(); }

  size_t scanLocation() const { return current_; }
  void setScanLocation(size_t location) { current_ = std::min(location, data_.size()); }
  bool isAtEnd() const { return current_ >= data_.size(); }

  // The byte at the scan position (not consumed), or -1 at the end.
  int currentCharacter() const { return isAtEnd() ? -1 : data_[current_]; }
  // The byte at the scan position, consumed; -1 at the end.
  int scanCharacter();
  // Consumes `character` when it is the current one.
  bool scanCharacter(char character);
  // Consumes `text` when the remaining bytes start with it.
  bool scanUTF8String(std::string_view text, std::string* into = nullptr);
  // Consumes the longest non-empty run of bytes from `set`.
  bool scanCharactersFromSet(std::string_view set, std::string* into);
  // Consumes a run of number characters and reads it as a double.
  bool scanNumber(double* value);
  void skipWhitespace();

protected:
  void replaceData(std::vector<uint8_t> bytes);

private:
  std::vector<uint8_t> data_;
  size_t current_ = 0;
};

} // namespace web
