/*
 * Converts between RGB and HSV in integers, adding half the divisor before the scaled divisions so
 * that truncation rounds to nearest; the hue of -1 that getHsv writes for greys makes hsvToRGB
 * return v in each channel.
 */
#include "effects/IntegerHsv.h"

#include <algorithm>

void getHsv(int r, int g, int b, int* h, int* s, int* v) {
  if (h == nullptr || s == nullptr || v == nullptr) return;
  // Ties prefer red over green and either over blue.
  int largest = r < g ? 1 : 0;
  if ((largest == 1 ? g : r) < b) largest = 2;

  *v = std::max(std::max(r, g), b);
  if (*v == 0) {
    *s = 0;
    *h = -1;
    return;
  }
  const int d = *v - std::min(std::min(r, g), b);
  *s = (d * 510 + *v) / (2 * *v);
  // Saturation is 0 only when d is 0, so this return also keeps D from being a zero divisor.
  if (*s == 0) {
    *h = -1;
    return;
  }
  const int D = 2 * d;
  // Where a channel difference is negative, d is added and the offset drops by 60, so the
  // numerator stays non-negative and still rounds to nearest.
  switch (largest) {
  case 0:
    *h = g >= b ? ((g - b) * 120 + d) / D : ((g - b + d) * 120 + d) / D + 300;
    break;
  case 1:
    *h = b <= r ? ((b - r + d) * 120 + d) / D + 60 : ((b - r) * 120 + d) / D + 120;
    break;
  default:
    *h = r <= g ? ((r - g + d) * 120 + d) / D + 180 : ((r - g) * 120 + d) / D + 240;
    break;
  }
}

uint32_t hsvToRGB(int h, int s, int v) {
  // Negative saturations and values are refused like too large ones: they would spill
  // into the neighbouring channels of the packed result.
  if (h < -1 || s < 0 || s > 255 || v < 0 || v > 255) return 0;
  int r, g, b;
  if (h == -1 || s == 0) {
    r = g = b = v;
  } else {
    if (h >= 360) h %= 360;
    const int i = h / 60;
    const int f = h - 60 * i;
    const int p = ((255 - s) * 2 * v + 255) / 510;
    // 15300 is 60 × 255: h = 30 with s = v = 255 gives f = 30 and t = 3916800 / 30600 = 128.
    const int q = ((15300 - f * s) * 2 * v + 15300) / 30600;
    const int t = ((15300 - (60 - f) * s) * 2 * v + 15300) / 30600;
    switch (i) {
    case 0:
      r = v, g = t, b = p;
      break;
    case 1:
      r = q, g = v, b = p;
      break;
    case 2:
      r = p, g = v, b = t;
      break;
    case 3:
      r = p, g = q, b = v;
      break;
    case 4:
      r = t, g = p, b = v;
      break;
    default:
      r = v, g = p, b = q;
      break;
    }
  }
  return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}
