/*
 * Measures text for a font by building Qt metrics from its fields on each call, so nothing is
 * cached and a changed field counts at once.
 */
#include "platform/appkit/Font.h"

#include "platform/appkit/QtBridge.h"

#include <QFontMetricsF>

namespace appkit {

double Font::lineHeight() const {
  return QFontMetricsF(toQFont(*this)).lineSpacing();
}

double Font::ascender() const {
  return QFontMetricsF(toQFont(*this)).ascent();
}

Size Font::sizeOfString(const std::string& text) const {
  const QFontMetricsF metrics(toQFont(*this));
  return {metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height()};
}

double Font::heightForWidth(const std::string& text, double width) const {
  const QFontMetricsF metrics(toQFont(*this));
  // The 1e6 height is only room to grow, so the width alone decides where lines break.
  const QRectF box = metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap,
                                          QString::fromStdString(text));
  return box.height();
}

} // namespace appkit
