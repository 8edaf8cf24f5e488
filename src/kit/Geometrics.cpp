/*
 * Measures wrapped text by laying it out line by line with QTextLayout until the text or the
 * height runs out. The two one-sided functions call the general one with a huge value for the open
 * dimension and return the other.
 */
#include "kit/Geometrics.h"

#include "platform/appkit/QtBridge.h"

#include <QTextLayout>

#include <cstdio>
#include <limits>

namespace kit {

namespace {

constexpr double kUnbounded = 1.0e7;

} // namespace

appkit::Size sizeForWidthHeight(const std::string& text, const appkit::Font* font, double width,
                                double height) {
  if (!font) {
    std::fprintf(stderr,
                 "[Geometrics sizeForWidthHeight]: Error: cannot compute size with nil font\n");
    return {0, 0};
  }
  if (text.empty()) return {0, 0};
  QString string = QString::fromStdString(text);
  // QTextLayout breaks lines at the line separator character, not at a plain newline.
  string.replace('\n', QChar::LineSeparator);
  QTextLayout layout(string, appkit::toQFont(*font));
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  double usedWidth = 0;
  double usedHeight = 0;
  double lastLineHeight = 0;
  bool lastLineEmpty = false;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    // The first line is kept even if it is too high. With a height of 30 and lines of 14, two
    // lines fit (28) and the third (42) ends the loop.
    if (usedHeight + line.height() > height && usedHeight > 0) break;
    line.setPosition(QPointF(0, usedHeight));
    usedHeight += line.height();
    usedWidth = std::max(usedWidth, line.naturalTextWidth());
    lastLineHeight = line.height();
    lastLineEmpty = line.textLength() == 0;
  }
  layout.endLayout();
  // A trailing line break leaves an empty last line: it is not part of the text's height.
  if (lastLineEmpty && usedHeight > lastLineHeight) usedHeight -= lastLineHeight;
  // The width is rounded up so that a box of this size does not wrap the text again; the height is
  // cut to the limit for an oversized first line.
  return {std::ceil(usedWidth), std::min(usedHeight, height)};
}

double heightForWidth(const std::string& text, const appkit::Font* font, double width) {
  return sizeForWidthHeight(text, font, width, kUnbounded).height;
}

double widthForHeight(const std::string& text, const appkit::Font* font, double height) {
  return sizeForWidthHeight(text, font, kUnbounded, height).width;
}

} // namespace kit
