#include "app/TextFieldValidation.h"

#include <algorithm>

namespace {

bool hasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

bool isCodeCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
         c == '_';
}

} // namespace

bool TextFieldValidation::isTextFieldStringValid(const std::string& text, int type) {
  switch (type) {
  case PresetName:
    // Preset names end up in file names of shared presets and in menus: one line, bounded.
    return text.size() <= kMaxPresetNameLength && !hasControlCharacter(text);
  case ShareCode:
    return text.size() <= kMaxShareCodeLength &&
           std::all_of(text.begin(), text.end(), isCodeCharacter);
  default:
    return !hasControlCharacter(text);
  }
}
