/*
 * Copies the alpha into floats, averages it along rows and columns three times, and writes it back
 * as black.
 */
#include "platform/appkit/ShadowBlur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace appkit {

void blurAlpha(QImage& image, double blurRadius) {
  const double sigma = blurRadius / 2.0;
  // Three boxes of width 2r + 1 have a joint variance of r(r + 1); this solves for sigma squared.
  // A blurRadius of 10 gives sigma 5 and r = 4.52, rounded to 5.
  const int radius = int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
  // Too small a blur leaves the image untouched, colours included.
  if (radius < 1) return;
  const int w = image.width();
  const int h = image.height();
  std::vector<float> alpha(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x)
      alpha[size_t(y) * w + x] = float(qAlpha(row[x]));
  }
  std::vector<float> line(std::max(w, h));
  auto pass = [&](int count, int length, auto index) {
    for (int i = 0; i < count; ++i) {
      double sum = 0;
      // Sums the window around the first pixel, repeating edge pixels. It then slides by one
      // addition and one subtraction, whatever the radius. Results wait in `line` because the
      // window still reads old values.
      for (int k = -radius; k <= radius; ++k)
        sum += alpha[index(i, std::clamp(k, 0, length - 1))];
      for (int j = 0; j < length; ++j) {
        line[j] = float(sum / (2 * radius + 1));
        sum += alpha[index(i, std::min(j + radius + 1, length - 1))];
        sum -= alpha[index(i, std::max(j - radius, 0))];
      }
      for (int j = 0; j < length; ++j)
        alpha[index(i, j)] = line[j];
    }
  };
  auto horizontal = [w](int row, int x) { return size_t(row) * w + x; };
  auto vertical = [w](int column, int y) { return size_t(y) * w + column; };
  for (int repeat = 0; repeat < 3; ++repeat) {
    pass(h, w, horizontal);
    pass(w, h, vertical);
  }
  for (int y = 0; y < h; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x)
      row[x] = qRgba(0, 0, 0, std::clamp(int(alpha[size_t(y) * w + x] + 0.5f), 0, 255));
  }
}

} // namespace appkit
