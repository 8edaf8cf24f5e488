#pragma once

#include "platform/appkit/AppKitTypes.h"

#include <string>

namespace appkit {

// A font by family name and size in points; missing families fall back to a similar one.
struct Font {
  std::string family = "Helvetica";
  double pointSize = 13;
  bool bold = false;

  bool operator==(const Font&) const = default;

  static Font fontWithName(std::string family, double pointSize) {
    return Font{std::move(family), pointSize, false};
  }
  static Font systemFontOfSize(double pointSize) { return Font{"Helvetica", pointSize, false}; }
  static Font boldSystemFontOfSize(double pointSize) { return Font{"Helvetica", pointSize, true}; }

  // Height of one line (ascent + descent + leading) and the ascent above the baseline.
  double lineHeight() const;
  double ascender() const;
  // Width and height of `text` set on one line.
  Size sizeOfString(const std::string& text) const;
  // Height that `text` takes when wrapped into lines at most `width` wide.
  double heightForWidth(const std::string& text, double width) const;
};

} // namespace appkit
