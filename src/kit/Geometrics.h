#pragma once

#include "platform/appkit/Font.h"

#include <string>

namespace kit {

// Text measuring: the size of `text` laid out in a box of the given width and height
// (wrapping at the width), without a trailing empty line. An empty text measures zero;
// without a font the size is zero and a line goes to standard error.
appkit::Size sizeForWidthHeight(const std::string& text, const appkit::Font* font, double width,
                                double height);
// Height at that width with unbounded height; width with unbounded width.
double heightForWidth(const std::string& text, const appkit::Font* font, double width);
double widthForHeight(const std::string& text, const appkit::Font* font, double height);

} // namespace kit
