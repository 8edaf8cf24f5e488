#pragma once

#include <string>

// Which texts the service framework accepts in its entry fields.
class TextFieldValidation {
public:
  enum Type : int { PresetName = 0, UserName = 1, ShareCode = 2 };
  static constexpr size_t kMaxPresetNameLength = 128;
  static constexpr size_t kMaxShareCodeLength = 64;

  // An empty text passes: callers tell "empty" apart with a message of their own.
  static bool isTextFieldStringValid(const std::string& text, int type);
};
