/*
 * Moves a cursor through an owned copy of the bytes. A scan tests what lies at the cursor and
 * advances only past what it accepted, so a caller can try one form after another without
 * rewinding.
 */
#include "web/CDataScanner.h"

#include "web/JsonDecimal.h"

#include <algorithm>
#include <cstring>

namespace web {

void CDataScanner::setData(std::span<const uint8_t> bytes) {
  replaceData(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void CDataScanner::replaceData(std::vector<uint8_t> bytes) {
  data_ = std::move(bytes);
  current_ = 0;
}

int CDataScanner::scanCharacter() {
  if (isAtEnd()) return -1;
  return data_[current_++];
}

bool CDataScanner::scanCharacter(char character) {
  // At the end the current character is -1, which no uint8_t equals, so this test also covers
  // running out of data.
  if (currentCharacter() != uint8_t(character)) return false;
  ++current_;
  return true;
}

bool CDataScanner::scanUTF8String(std::string_view text, std::string* into) {
  // The cursor never passes the size, so the subtraction cannot wrap; checking lengths first keeps
  // memcmp inside the buffer.
  if (data_.size() - current_ < text.size()) return false;
  if (!text.empty() && std::memcmp(data_.data() + current_, text.data(), text.size()) != 0)
    return false;
  current_ += text.size();
  if (into) *into = text;
  return true;
}

bool CDataScanner::scanCharactersFromSet(std::string_view set, std::string* into) {
  const size_t start = current_;
  while (!isAtEnd() && set.find(char(data_[current_])) != std::string_view::npos)
    ++current_;
  if (current_ == start) return false;
  if (into) into->assign(reinterpret_cast<const char*>(data_.data()) + start, current_ - start);
  return true;
}

bool CDataScanner::scanNumber(double* value) {
  std::string run;
  if (!scanCharactersFromSet(sDoubleCharacters, &run)) return false;
  // An exponent's sign may be a plus ("1e+5"); a plus anywhere else ends the number.
  while ((run.back() == 'e' || run.back() == 'E') && !isAtEnd() && data_[current_] == '+') {
    // "1e+5" first gives the run "1e"; the plus is taken because of that final e, and "5"
    // completes the text.
    ++current_;
    std::string rest;
    scanCharactersFromSet(sDoubleCharacters, &rest);
    run += "+" + rest;
  }
  if (value) *value = JsonDecimal::doubleFromText(run);
  return true;
}

void CDataScanner::skipWhitespace() {
  while (!isAtEnd()) {
    const uint8_t c = data_[current_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') break;
    ++current_;
  }
}

} // namespace web
