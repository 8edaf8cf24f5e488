#pragma once

#include <QImage>

namespace appkit {

// Blurs the alpha of a premultiplied ARGB32 image in place, leaving black of that alpha:
// three box passes approximating a Gaussian as wide as a shadow of `blurRadius` points.
void blurAlpha(QImage& image, double blurRadius);

} // namespace appkit
