#include "PaperArt.h"

#include "ArtMath.h"
#include "Noise.h"
#include "Random.h"

#include "engine/ResourceNames.h"

#include <vector>

namespace {

// A family of parallel strokes: lines where (a·x + b·y) is a multiple of `spacing`. The
// tile repeats when `spacing` divides its size, since a and b are whole numbers.
struct LineFamily {
  int a, b;
  double spacing;
  double width;    // pixels, across the stroke
  double depth;    // how dark a stroke is at its middle (0..1)
  double waviness; // pixels of sideways wander
};

struct HatchingStyle {
  double paper;   // level of the bare paper
  double grain;   // amplitude of the paper's tooth
  double breakup; // 0: unbroken strokes; towards 1: strokes in pieces
  std::vector<LineFamily> families;
  uint32_t seed;
};

HatchingStyle styleFor(const std::string& fileName) {
  using R = ResourceNames;
  if (fileName == R::kPencilCross)
    return {0.985, 0.012, 0.35, {{1, 1, 12, 1.1, 0.62, 0.6}, {1, -1, 16, 1.0, 0.55, 0.6}}, 201};
  if (fileName == R::kPencilOblique) return {0.985, 0.012, 0.45, {{2, 1, 24, 1.1, 0.5, 0.8}}, 202};
  if (fileName == R::kPencilVertical) return {0.985, 0.010, 0.6, {{1, 0, 16, 0.9, 0.3, 1.0}}, 203};
  if (fileName == R::kColourPencilCross)
    return {0.965, 0.02, 0.3, {{1, 1, 12, 1.4, 0.5, 0.8}, {1, -1, 12, 1.3, 0.45, 0.8}}, 204};
  if (fileName == R::kColourPencilOblique)
    return {0.965, 0.02, 0.4, {{1, 2, 32, 1.4, 0.45, 1.0}}, 205};
  return {0.965, 0.018, 0.55, {{1, 0, 24, 1.3, 0.3, 1.2}}, 206};
}

} // namespace

Raster PaperArt::hatching(const std::string& fileName) {
  const HatchingStyle style = styleFor(fileName);
  constexpr int n = kHatchingSize;
  const Noise pressure(style.seed), tooth(style.seed + 50);
  Raster raster(n, n);
  raster.fillOpaque([&](int x, int y) {
    // Pencil pressure varies in patches; 12 lattice cells across keeps the tile seamless.
    const double u = double(x) / n * 12, v = double(y) / n * 12;
    const double press =
        1 - style.breakup * smoothstep(0.35, 0.75, 1 - pressure.fbm(u, v, 3, 12, 12));
    double ink = 0;
    for (const LineFamily& f : style.families) {
      const double norm = std::sqrt(double(f.a * f.a + f.b * f.b));
      const double wander =
          f.waviness * std::sin(2 * kPi * (f.b * x - f.a * y) / double(n) * 3 + f.spacing);
      const double phase = (f.a * x + f.b * y) / f.spacing + wander / f.spacing;
      const double across = std::abs(phase - std::floor(phase + 0.5)) * f.spacing / norm;
      ink = std::max(ink, f.depth * gaussian(across, f.width));
    }
    const double grain = (tooth.value(x * 0.5, y * 0.5, n / 2, n / 2) - 0.5) * 2 * style.grain;
    return Rgb::grey(style.paper * (1 - ink * press) + grain);
  });
  return raster;
}

Raster PaperArt::charcoal() {
  constexpr int w = kSheetWidth, h = kSheetHeight;
  const Noise cloud(301), streak(302), tooth(303);
  Raster raster(w, h);
  raster.fillOpaque([&](int x, int y) {
    const double u = double(x) / w, v = double(y) / h;
    double level = 0.05 + 0.2 * cloud.fbm(u * 8, v * 6, 4, 8, 6);
    level += 0.12 * smoothstep(0.5, 0.8, streak.fbm(u * 4, v * 96, 3, 4, 96));
    if (hash01(x, y, 304) > 0.985) level += 0.2 * tooth.value(x * 0.3, y * 0.3);
    return Rgb::grey(level) * Rgb{1.0, 0.98, 0.96};
  });
  return raster;
}

Raster PaperArt::oldPaper() {
  constexpr int w = kSheetWidth, h = kSheetHeight;
  const Noise stains(311), fibres(312), edges(313);
  Raster raster(w, h);
  raster.fillOpaque([&](int x, int y) {
    const Spot s{(x + 0.5) / w, (y + 0.5) / h, double(w) / h};
    Rgb c{0.93, 0.87, 0.72};
    c = c * (0.88 + 0.12 * stains.fbm(s.u * 5 * s.aspect, s.v * 5, 5));
    c = c + Rgb::grey((fibres.value(x / 30.0, y * 0.8) - 0.5) * 0.03);
    const int cx = x / 24, cy = y / 24;
    if (hash01(cx, cy, 314) < 0.04) {
      const double d = std::hypot(x - (cx * 24 + 12.0), y - (cy * 24 + 12.0));
      c = mix(c, Rgb{0.62, 0.45, 0.28}, 0.5 * smoothstep(4 + 6 * hash01(cx, cy, 315), 1, d));
    }
    const double rim = smoothstep(
        0.7, 1.0, s.boxy(3) / std::sqrt(2.0) + 0.12 * (edges.fbm(s.u * 10, s.v * 10, 3) - 0.5));
    return mix(c, Rgb{0.62, 0.48, 0.30}, rim);
  });
  return raster;
}

Raster PaperArt::toneCurve() {
  Raster raster(kToneCurveWidth, kToneCurveHeight);
  raster.fillOpaque([](int x, int) {
    // Lifts the middle tones a little and keeps black and white where they are; rising
    // everywhere, since its slope is at least 1 - 0.12π.
    const double t = x / double(kToneCurveWidth - 1);
    return Rgb::grey(clamp01(t + 0.12 * std::sin(kPi * t)));
  });
  return raster;
}
