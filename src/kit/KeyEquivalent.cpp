#include "kit/KeyEquivalent.h"

#include <QChar>
#include <Qt>

namespace kit {

std::optional<std::string> keyEquivalent(const appkit::Event& event) {
  // Qt reports letter keys by their Latin key name also on other layouts.
  const int key = event.data().qtKey;
  if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
    char c = char(key);
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return std::string(1, c);
  }
  const std::string& plain = event.charactersIgnoringModifiers();
  if (plain.size() == 1 && static_cast<unsigned char>(plain[0]) < 0x80 && plain[0] >= ' ')
    return plain;
  return std::nullopt;
}

} // namespace kit
