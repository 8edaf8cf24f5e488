#include "KitArt.h"

#include "KitShapes.h"

#include <cmath>
#include <functional>
#include <string>

// Art of the share window: one square tile per service with a plain glyph of our own, grey
// on graphite when off, lit with an amber rim and a white glyph when chosen.
namespace {

using namespace KitShapes;

constexpr int kSide = 100;

using Glyph = std::function<double(double x, double y)>;

double envelope(double x, double y) {
  const double left = 24, right = 76, top = 32, bottom = 68;
  const double box = unite(
      unite(segment(x, y, left, top, right, top, 4), segment(x, y, left, bottom, right, bottom, 4)),
      unite(segment(x, y, left, top, left, bottom, 4),
            segment(x, y, right, top, right, bottom, 4)));
  const double flap =
      unite(segment(x, y, left, top, 50, 53, 4), segment(x, y, 50, 53, right, top, 4));
  return unite(box, flap);
}

// A speech bubble with a tail at its lower left.
double bubble(double x, double y) {
  const double d = roundedDistance(x, y, 24, 28, 52, 36, 10);
  const double outline = clamp01(2.5 - std::abs(d));
  const double tail = unite(segment(x, y, 34, 63, 30, 74, 4), segment(x, y, 30, 74, 46, 64, 4));
  return unite(outline, tail);
}

// A lower-case "f".
double letterF(double x, double y) {
  const double stem = segment(x, y, 46, 40, 46, 76, 8);
  const double hook = ring(x, y, 58, 40, 12, 8) * (y < 40 && x < 66 ? 1.0 : 0.0);
  const double bar = segment(x, y, 36, 50, 60, 50, 7);
  return unite(unite(stem, hook), bar);
}

// A lower-case "t" with a curled foot.
double letterT(double x, double y) {
  const double stem = segment(x, y, 46, 24, 46, 62, 8);
  const double foot = ring(x, y, 58, 62, 12, 8) * (y > 62 && x < 60 ? 1.0 : 0.0);
  const double bar = segment(x, y, 34, 40, 62, 40, 7);
  return unite(unite(stem, foot), bar);
}

// Two dots side by side.
double dots(double x, double y) {
  return unite(disc(x, y, 35, 50, 12), disc(x, y, 65, 50, 12));
}

Raster serviceTile(const Glyph& glyph, bool on) {
  Raster r = roundedFace(kSide, kSide, 16, on ? kAccentDeep : Rgb::grey(0.05), [on](double v) {
    return on ? mix(Rgb::grey(0.30), Rgb::grey(0.20), smoothstep(0, 1, v))
              : mix(Rgb::grey(0.20), Rgb::grey(0.13), smoothstep(0, 1, v));
  });
  if (on) {
    stamp(r, kAccent, [](double x, double y) {
      const double d = roundedDistance(x, y, 0, 0, kSide, kSide, 16);
      return clamp01(1.5 - std::abs(d + 2.5));
    });
  }
  stamp(r, on ? Rgb::grey(0.97) : Rgb::grey(0.66), glyph);
  return r;
}

struct ServiceArt {
  const char* stem;
  Glyph glyph;
};

} // namespace

void KitArt::appendSharingArt(std::vector<ResourceJob>& jobs) {
  const ServiceArt services[] = {{"email", envelope},
                                 {"twitter", bubble},
                                 {"facebook", letterF},
                                 {"tumblr", letterT},
                                 {"flickr", dots}};
  for (const ServiceArt& art : services) {
    const std::string stem = art.stem;
    Glyph glyph = art.glyph;
    jobs.push_back({stem + "_on, " + stem + "_off", [stem, glyph](const ResourceWriter& w) {
                      return w.write(stem + "_on.png", serviceTile(glyph, true), true) &&
                             w.write(stem + "_off.png", serviceTile(glyph, false), true);
                    }});
  }
}
