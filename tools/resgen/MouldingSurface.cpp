/*
 * Computes the relief and the look of a strip of moulding and of its corner blocks, one point at a
 * time. Along the strip a point is given as `d` pixels across the thickness and `along` pixels
 * down the length. `height` and `appearance` both find the band under `d`, turn `d` into a
 * position from 0 to 1 within it and ask `pattern` for the ornament there; `appearance` then lays
 * the pattern's ink over the ground from `finishColour`. Corners have their own pair of methods,
 * with a rosette in place of bands. Random variation derives from the seed given to the
 * constructor.
 */
#include "MouldingSurface.h"

#include "ArtMath.h"
#include "Random.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

// Softens a hard pattern edge: `inside` flips across an edge `distance` pixels away.
double softEdge(bool inside, double distance) {
  // Both sides meet at 0.5 on the edge itself and reach 1 or 0 at 1.2 pixels away, so the result
  // has no jump where `inside` flips. `distance` must be in pixels and not negative.
  const double k = smoothstep(0.0, 1.2, distance);
  return inside ? 0.5 + 0.5 * k : 0.5 - 0.5 * k;
}

// The two ends must differ, since the squared length is a divisor.
double distanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
  const double vx = bx - ax, vy = by - ay;
  const double t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
  return std::hypot(px - ax - t * vx, py - ay - t * vy);
}

// The `%` operator keeps the sign of its left side, so -1 % 6 is -1; adding `n` makes it 5, the
// last cell. `n` must be positive.
int positiveModulo(int i, int n) {
  const int m = i % n;
  return m < 0 ? m + n : m;
}

} // namespace

// Expects at least one band, listed by rising `to` and each with `to` above `from`, because the
// lookup scans in order and the position within a band divides by its extent. Thickness and period
// are divisors too. The noise sources get neighbouring seeds so that they don't share one field.
MouldingSurface::MouldingSurface(std::vector<Band> bands, int thickness, int period, uint32_t seed)
    : bands_(std::move(bands)), thickness_(thickness), period_(period), grain_(seed),
      figure_(seed + 1), patina_(seed + 2), crackle_(seed + 3), seed_(seed) {}

// A border between two bands belongs to the later one, as the test is strict. At t = 1 a last band
// ending at 1 fails the test as well, and the fallback returns it.
const Band* MouldingSurface::bandAt(double t) const {
  for (const Band& band : bands_)
    if (t < band.to) return &band;
  return &bands_.back();
}

// Works in fractions of the thickness, with x from 0 to 1 across the band. Round is a half ellipse
// that peaks at x = 0.5. Cove starts at the full rise and drops steeply to the base: x = 0 gives
// the whole rise, x = 0.5 about 0.13 of it and x = 1 none. The `max` calls keep rounding from
// putting a negative number under the root.
double MouldingSurface::shapeHeight(const Band& band, double x) const {
  switch (band.shape) {
  case Band::Shape::Round:
    return band.base + band.rise * std::sqrt(std::max(0.0, 1 - (2 * x - 1) * (2 * x - 1)));
  case Band::Shape::Cove:
    return band.base + band.rise * (1 - std::sqrt(std::max(0.0, 1 - (1 - x) * (1 - x))));
  case Band::Shape::Slope:
    return band.base + band.rise * x;
  case Band::Shape::Flat:
    break;
  }
  return band.base;
}

double MouldingSurface::height(double d, double along) const {
  // Positions beyond the strip take the values of its edge. With a thickness of 40, d = 10 gives t
  // = 0.25, which in a band from 0.2 to 0.6 becomes x = 0.125.
  const double t = std::clamp(d / thickness_, 0.0, 1.0);
  const Band& band = *bandAt(t);
  const double x = (t - band.from) / (band.to - band.from);
  double h = shapeHeight(band, x);
  if (band.pattern != Pattern::None && band.relief != 0)
    h += band.relief * pattern(band, along, x).height;
  // Base, rise and relief are all shares of the thickness; only here do they become pixels.
  return h * thickness_;
}

Appearance MouldingSurface::appearance(double d, double along) const {
  const double t = std::clamp(d / thickness_, 0.0, 1.0);
  const Band& band = *bandAt(t);
  const double x = (t - band.from) / (band.to - band.from);
  const PatternSample p = band.pattern == Pattern::None ? PatternSample{} : pattern(band, along, x);
  // Only raised patterns pass their height on as relief. With zero or negative relief the finish
  // is coloured as if the whole band stood proud.
  const double recess = band.relief > 0 ? std::clamp(p.height, 0.0, 1.0) : 1.0;
  Rgb colour = finishColour(band.finish, d, along, recess);
  // Ink counts even when the band's relief is 0, so a pattern can be purely painted on.
  colour = mix(colour, p.colour, std::clamp(p.ink, 0.0, 1.0));
  return {colour, 1.0, band.finish.specular, band.finish.shininess};
}

// `relief` runs from 0 in the hollows to 1 on the high spots, and only Patina uses it. Smooth
// leaves the switch and returns the plain colour.
Rgb MouldingSurface::finishColour(const Finish& finish, double d, double along,
                                  double relief) const {
  const double a = along / period_;
  switch (finish.texture) {
  case Finish::Texture::Grain: {
    const double figure = figure_.fbm(a * 6, d / thickness_ * 2, 4, 6, 0);
    // Five rings cross the thickness, and the noise bends them: a change of one third in `figure`
    // moves them by a whole ring.
    const double rings = 0.5 + 0.5 * std::sin(2 * kPi * (d / thickness_ * 5 + figure * 3));
    const double streak = grain_.value(a * 48, d * 0.35, 48, 0);
    return mix(finish.second, finish.colour, 0.55 + 0.45 * rings) * (0.9 + 0.2 * streak);
  }
  case Finish::Texture::Patina: {
    const double n = patina_.fbm(a * 8, d / thickness_ * 4, 4, 8, 0);
    const Rgb worn = finish.colour * (0.88 + 0.24 * n);
    // High spots show the worn colour alone, while the deepest hollows keep 45 percent of it and
    // take the rest from the second colour.
    return mix(finish.second, worn, 0.45 + 0.55 * relief);
  }
  case Finish::Texture::Linen: {
    // Threads repeat every 3 pixels in both directions, so they meet across the end of a period
    // only if it is a multiple of 3.
    const double warp = 0.5 + 0.5 * std::sin(2 * kPi * along / 3.0);
    const double weft = 0.5 + 0.5 * std::sin(2 * kPi * d / 3.0);
    const double slub = grain_.value(a * 96, d * 0.5, 96, 0);
    return finish.colour * (0.9 + 0.05 * (warp + weft) + 0.06 * (slub - 0.5));
  }
  case Finish::Texture::Crackle: {
    // Cells of paint: a repeating scatter of points; cracks where two cells meet. The
    // cells are about as long as they are wide, so the two nearest points lie in the 5 × 5
    // block around a spot. Distances are in pixels.
    constexpr int across = 4, alongCells = 6;
    const double gx = a * alongCells, gy = d / thickness_ * across;
    const int ix = int(std::floor(gx)), iy = int(std::floor(gy));
    // `f1` and `f2` become the distances to the nearest and second nearest points. Their
    // difference is 0 on the border of two cells, which is where the crack is drawn.
    double f1 = std::numeric_limits<double>::infinity(), f2 = f1;
    for (int j = -2; j <= 2; ++j)
      for (int i = -2; i <= 2; ++i) {
        // The wrapped `wx` only picks the random offset, while the position uses the unwrapped
        // `cx`. Cell -1 thus borrows the point of cell 5 but stays beside the spot, and the cells
        // join up from one period to the next.
        const int cx = ix + i, cy = iy + j, wx = positiveModulo(cx, alongCells);
        const double px = cx + hash01(wx, cy, seed_ + 9), py = cy + hash01(wx, cy, seed_ + 10);
        const double dist =
            std::hypot((gx - px) * period_ / alongCells, (gy - py) * thickness_ / across);
        if (dist < f1) {
          f2 = f1;
          f1 = dist;
        } else if (dist < f2) {
          f2 = dist;
        }
      }
    // Cracks a few pixels wide, and here and there a flake of paint gone to the wood.
    const double crack = smoothstep(3.5, 1.2, f2 - f1);
    const double flake = smoothstep(0.68, 0.72, crackle_.fbm(a * 12, d / thickness_ * 8, 3, 12, 0));
    const double n = patina_.fbm(a * 8, d / thickness_ * 4, 3, 8, 0);
    const Rgb paint = finish.colour * (0.9 + 0.2 * n);
    return mix(paint, finish.second, std::max(crack, flake));
  }
  case Finish::Texture::Smooth:
    break;
  }
  return finish.colour;
}

// Splits the length into `count` repeats, with a count below 1 taken as 1. For a period of 240 and
// 6 repeats each is 40 long: along = 250 gives q = 6.25, so repeat 0 at lu = 0.25 and px = -10,
// while along = -10 gives repeat 5 at lu = 0.75. Each case fills in height and ink as it needs,
// and those that set no colour keep the band's ink.
MouldingSurface::PatternSample MouldingSurface::pattern(const Band& band, double along,
                                                        double x) const {
  const int n = std::max(band.count, 1);
  const double length = period_ / n;                       // one repeat, pixels
  const double width = (band.to - band.from) * thickness_; // the band, pixels
  const double q = along / length;
  const int index = positiveModulo(int(std::floor(q)), n);
  const double lu = q - std::floor(q);
  const double px = (lu - 0.5) * length, py = (x - 0.5) * width; // from the repeat's middle
  PatternSample s;
  s.colour = band.ink;

  switch (band.pattern) {
  case Pattern::None:
    break;
  case Pattern::Beads: {
    const double r = 0.46 * std::min(length, width);
    const double dist = std::hypot(px, py) / r;
    s.height = dist < 1 ? std::sqrt(1 - dist * dist) : 0;
    break;
  }
  case Pattern::Rope: {
    // Adding x to the phase slants the ridges, and the root of the sine rounds the rope down to
    // nothing at both sides of the band.
    const double ridge = 0.5 + 0.5 * std::cos(2 * kPi * (lu + x * 0.8));
    s.height = std::sqrt(std::sin(kPi * x)) * (0.3 + 0.7 * std::pow(ridge, 0.7));
    break;
  }
  case Pattern::Leaves: {
    const double along01 = lu - 0.5;
    const double lobes = 1 + 0.18 * std::sin(x * 6 * kPi);
    // Half the leaf's width at this x, as a share of the repeat. The inner clamp keeps the sine
    // above 0, so the leaf still has some width at the band's edges.
    const double half =
        0.44 * std::pow(std::sin(kPi * std::clamp(x * 0.9 + 0.05, 0.0, 1.0)), 0.8) * lobes;
    const double body = half > 0 ? 1 - (along01 / half) * (along01 / half) : -1;
    if (body > 0) {
      const double vein = gaussian(along01 * length, 1.5);
      s.height = std::sqrt(body) * (0.5 + 0.5 * std::sin(kPi * x)) - 0.35 * vein;
    } else {
      s.height = 0.15 * gaussian(std::min(lu, 1 - lu) * length, 2.0);
    }
    break;
  }
  case Pattern::Flutes:
    // Here `count` is the number of flutes across the band, and nothing varies along it. Three
    // flutes crest at x = 0, 1/3, 2/3 and 1.
    s.height = 0.5 + 0.5 * std::cos(2 * kPi * x * band.count);
    break;
  case Pattern::EggAndDart: {
    // `e` is the squared distance in an ellipse: the egg fills it up to 1, and a lower shell rises
    // from 1.05 and is gone by 1.5, leaving a groove between.
    const double ex = px / (0.36 * length), ey = py / (0.42 * width);
    const double e = ex * ex + ey * ey;
    if (e < 1)
      s.height = std::sqrt(1 - e);
    else if (e < 1.5)
      s.height = 0.4 * smoothstep(1.05, 1.2, e) * smoothstep(1.5, 1.35, e);
    // The dart straddles the joint of two repeats. It is widest at x = 0 and narrows to a point at
    // x = 1.
    const double dart = std::min(lu, 1 - lu) * length - 0.12 * length * (1 - x);
    if (dart < 0) s.height = std::max(s.height, 0.6 * (1 - x));
    break;
  }
  case Pattern::Dentils: {
    const double inside = std::min(0.3 * length - std::abs(px), 0.4 * width - std::abs(py));
    s.height = smoothstep(-1.0, 1.0, inside);
    break;
  }
  case Pattern::GreekKey: {
    // One stroke of a running key, six cells along and two across, in the middle of the band.
    static constexpr std::array<std::array<double, 4>, 6> segments = {
        {{0, 2, 0, 0}, {0, 0, 4, 0}, {4, 0, 4, 1}, {4, 1, 2, 1}, {2, 1, 2, 2}, {2, 2, 6, 2}}};
    // Strokes are given in cells but measured in pixels, so lines have the same width in both
    // directions. The key covers x from 0.2 to 0.8. The copies shifted by six cells add the
    // neighbours' strokes, which would otherwise be cut off at the joint.
    const double cellW = length / 6, cellH = width * 0.3;
    const double gx = lu * 6, gy = (x - 0.2) / 0.3;
    double dist = 1e9;
    for (double shift : {-6.0, 0.0, 6.0})
      for (const auto& sgm : segments)
        dist = std::min(dist, distanceToSegment((gx - shift) * cellW, gy * cellH, sgm[0] * cellW,
                                                sgm[1] * cellH, sgm[2] * cellW, sgm[3] * cellH));
    const double halfWidth = 0.26 * std::min(cellW, cellH);
    const double border =
        std::min(std::abs(x - 0.07), std::abs(x - 0.93)) * width - halfWidth * 0.6;
    s.ink = std::max(softEdge(dist < halfWidth, std::abs(dist - halfWidth)),
                     softEdge(border < 0, std::abs(border)));
    s.height = s.ink;
    break;
  }
  case Pattern::Checker: {
    const int cells = 3;
    const double fx = x * cells;
    // At x = 1 the floor would give column 3, so it is held to the last one, 2. Colours alternate
    // across the wrap from the last repeat to the first only if `count` is even.
    const int column = int(std::min(std::floor(fx), cells - 1.0));
    const bool dark = (index + column) % 2 == 0;
    const double edge = std::min(std::min(lu, 1 - lu) * length,
                                 std::min(fx - column, column + 1 - fx) * width / cells);
    s.ink = softEdge(dark, edge);
    s.colour = band.ink;
    s.height = s.ink * 0.3;
    break;
  }
  case Pattern::Dots: {
    const double r = 0.2 * std::min(length, width);
    const double d1 = std::hypot((lu - 0.25) * length, (x - 0.3) * width);
    const double d2 = std::hypot((lu - 0.75) * length, (x - 0.7) * width);
    const bool first = d1 < d2;
    const double dist = first ? d1 : d2;
    // Numbers the dots along the period, so each keeps its hue wherever it is sampled.
    const int which = index * 2 + (first ? 0 : 1);
    s.colour = hsl(hash01(which, 0, seed_), 0.75, 0.5);
    s.ink = softEdge(dist < r, std::abs(dist - r));
    s.height = s.ink * std::sqrt(std::max(0.0, 1 - (dist / r) * (dist / r)));
    break;
  }
  case Pattern::Waves: {
    // Both sines complete whole turns within a repeat, so the crest line joins its neighbour
    // without a step.
    const double crest = 0.5 + 0.3 * std::sin(2 * kPi * lu) + 0.08 * std::sin(4 * kPi * lu + 1);
    const double dist = (x - crest) * width;
    s.ink = softEdge(dist > 0, std::abs(dist));
    s.height = s.ink * 0.4 + 0.6 * gaussian(dist, 2.0);
    s.colour = mix(band.ink, band.ink2, clamp01(x));
    break;
  }
  case Pattern::Chevrons: {
    // Scaling by width / length makes the arms run at 45 degrees whatever the repeat's
    // proportions.
    const double phase = lu * 2 + std::abs(x - 0.5) * 2 * width / length;
    const double f = phase - std::floor(phase);
    s.ink = softEdge(f < 0.5, std::min(std::abs(f - 0.5), std::min(f, 1 - f)) * length / 2);
    s.colour = band.ink;
    break;
  }
  case Pattern::Flowers: {
    const double size = 0.45 * std::min(length, width);
    const double r = std::hypot(px, py) / size, angle = std::atan2(py, px);
    // The absolute cosine of 2.5 times the angle has five lobes and matches at ±pi. Petals reach
    // at least 0.4, so the centre disc of 0.28 stays within them.
    const double petal = 0.4 + 0.6 * std::pow(std::abs(std::cos(2.5 * angle)), 0.6);
    if (r < 0.28) {
      s.ink = softEdge(true, (0.28 - r) * size);
      s.colour = band.ink2;
      s.height = 1;
    } else {
      s.ink = softEdge(r < petal, std::abs(r - petal) * size);
      s.colour = hsl(0.95 + 0.1 * hash01(index, 1, seed_), 0.7, 0.55) * 0.5 + band.ink * 0.5;
      s.height = s.ink * (1 - r / petal) * 0.8;
    }
    break;
  }
  case Pattern::Stripes: {
    const double phase = lu * 4 + x * width / length * 4;
    const double f = phase - std::floor(phase);
    s.ink = softEdge(f < 0.5, std::min(std::abs(f - 0.5), std::min(f, 1 - f)) * length / 4);
    break;
  }
  case Pattern::Mosaic: {
    const double tu = lu * 2, tv = x * 3;
    const int ti = index * 2 + int(tu), tj = int(std::min(tv, 2.999));
    const double edge = std::min(std::min(tu - std::floor(tu), std::ceil(tu) - tu) * length / 2,
                                 std::min(tv - std::floor(tv), std::ceil(tv) - tv) * width / 3);
    // Within a pixel of a joint there is no ink, so the band's own finish shows through as grout.
    s.ink = smoothstep(1.0, 2.5, edge);
    s.colour = mix(hsl(hash01(ti, tj, seed_), 0.6, 0.5), band.ink, 0.3);
    s.height = s.ink * 0.5;
    break;
  }
  case Pattern::Harlequin: {
    // `dd` is 1 on a diamond that touches the edges of the repeat and of the band. Ink is full on
    // both sides of it, so the texture of the finish doesn't show.
    const double dd = std::abs(lu - 0.5) * 2 + std::abs(x - 0.5) * 2;
    s.ink = 1;
    s.colour = dd < 1 ? (index % 2 ? band.ink : band.ink2) : band.finish.colour;
    s.colour = s.colour * (1 - 0.7 * gaussian((dd - 1) * std::min(length, width) / 2, 1.2));
    break;
  }
  case Pattern::Scales: {
    const double row = x * 3;
    const int j = int(std::min(row, 2.999));
    const double local = row - j;
    // Odd rows shift by half a repeat, which sets each scale below the gap between two others.
    const double u = lu + (j % 2 ? 0.5 : 0.0);
    const double cu = u - std::floor(u) - 0.5;
    const double dist = std::hypot(cu * length, local * width / 3);
    const double radius = 0.55 * length;
    s.ink = 1;
    s.colour =
        mix(band.ink, band.ink2, clamp01(dist / radius)) * (1 - 0.6 * gaussian(dist - radius, 1.3));
    s.height = clamp01(1 - dist / radius);
    break;
  }
  case Pattern::Rainbow:
    s.ink = 1;
    s.colour = hsl(x * 0.85, 0.7, 0.55);
    break;
  case Pattern::Braid: {
    const double w = 0.12 * width;
    const double y1 = (0.5 + 0.3 * std::sin(2 * kPi * lu)) * width;
    const double y2 = (0.5 - 0.3 * std::sin(2 * kPi * lu)) * width;
    const double d1 = std::abs(x * width - y1), d2 = std::abs(x * width - y2);
    // The strands cross at lu = 0 and 0.5. The order swaps at 0.25 and 0.75, where they are
    // farthest apart, so each passes over and under in turn.
    const bool firstOnTop = lu < 0.25 || lu >= 0.75;
    const double top = firstOnTop ? d1 : d2, under = firstOnTop ? d2 : d1;
    if (top < w + 1.5) {
      s.ink = 1;
      s.colour =
          (firstOnTop ? band.ink : band.ink2) * (1 - 0.6 * smoothstep(w - 1.5, w + 1.5, top));
      s.height = 1 - (top / (w + 1.5)) * (top / (w + 1.5));
    } else if (under < w + 1.5) {
      s.ink = 1;
      s.colour =
          (firstOnTop ? band.ink2 : band.ink) * (0.8 - 0.5 * smoothstep(w - 1.5, w + 1.5, under));
      s.height = 0.6 * (1 - (under / (w + 1.5)) * (under / (w + 1.5)));
    }
    break;
  }
  case Pattern::Fans: {
    const double fx = (lu - 0.5) * length, fy = (1 - x) * width;
    const double r = std::hypot(fx, fy) / (0.95 * width);
    // `fy` is not negative, so the angle spans half a turn and maps to 0 to 1. Nine ribs follow,
    // each half one ink and half the other.
    const double angle = std::atan2(fx, fy) / kPi + 0.5; // 0..1 across the fan
    const double ray = angle * 9 - std::floor(angle * 9);
    const bool inside = r < 1;
    s.ink = softEdge(inside, std::abs(r - 1) * width);
    s.colour = ray < 0.5 ? band.ink : band.ink2;
    s.colour = s.colour * (1 - 0.5 * gaussian((r - 0.35) * width, 1.5));
    s.height = s.ink * 0.5;
    break;
  }
  case Pattern::DotRings: {
    const double size = 0.48 * std::min(length, width);
    const double r = std::hypot(px, py) / size, angle = std::atan2(py, px);
    // Picks the nearest ring, then the nearest dot on it. At r = 0.6, 0.6 / 0.28 rounds to ring 2,
    // which has 14 dots at 0.56 of the size. Beyond ring 3 `dot` stays huge, which leaves no ink.
    const int ring = int(std::lround(r / 0.28));
    double dot = 1e9;
    if (ring == 0) {
      dot = r * size;
    } else if (ring <= 3) {
      const int dots = ring * 7;
      const double slot = std::round(angle / (2 * kPi) * dots) / dots * 2 * kPi;
      dot = std::hypot(px - std::cos(slot) * ring * 0.28 * size,
                       py - std::sin(slot) * ring * 0.28 * size);
    }
    const double dotRadius = 0.075 * size;
    s.ink = softEdge(dot < dotRadius, std::abs(dot - dotRadius));
    s.colour = ring % 2 ? band.ink : band.ink2;
    s.height = s.ink * 0.6;
    break;
  }
  }
  return s;
}

// Takes pixels within a square block as wide as the moulding and returns pixels, like `height`.
// The block rises from 0.1 to 0.16 of the thickness over its outer tenth, and the rosette adds to
// that. For a thickness of 50 the middle is (0.16 + 1.1 × `rosetteRelief_`) × 50.
double MouldingSurface::cornerHeight(double x, double y) const {
  const double t = thickness_;
  const double edge = std::min(std::min(x, y), std::min(t - x, t - y));
  const double block = 0.1 + 0.06 * smoothstep(0, 0.1 * t, edge);
  const double r = std::hypot(x - t / 2, y - t / 2) / (0.4 * t);
  // Leaving here also keeps the root below from getting a negative number.
  if (r >= 1) return block * t;
  const double angle = std::atan2(y - t / 2, x - t / 2);
  const double petals = std::pow(0.5 + 0.5 * std::cos(8 * angle), 0.6);
  double rosette = std::sqrt(1 - r * r) * (0.55 + 0.45 * petals);
  // The larger of button and petals wins, so the two blend without adding up.
  if (r < 0.28) rosette = std::max(rosette, 1.1 * std::sqrt(1 - (r / 0.28) * (r / 0.28)));
  return (block + rosetteRelief_ * rosette) * t;
}

Appearance MouldingSurface::cornerAppearance(double x, double y) const {
  const double t = thickness_;
  const double r = std::hypot(x - t / 2, y - t / 2) / (0.4 * t);
  const double relief = r < 1 ? 1 - r : 0.3;
  // Passing x + y and x - y turns the texture by 45 degrees on the block. The relief is a plain
  // cone, 1 in the middle and 0 at the rosette's rim, not the height from `cornerHeight`.
  const Rgb colour = finishColour(rosetteFinish_, x + y, x - y, relief);
  return {colour, 1.0, rosetteFinish_.specular, rosetteFinish_.shininess};
}
