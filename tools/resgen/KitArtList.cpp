#include "KitArt.h"

#include "ArtMath.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

// Art of the effect strip's cells and the pop-over list: graphite frames around the
// thumbnail box, a warm amber for the selection, and small glyphs (star, check, cross,
// pencil) drawn by supersampled coverage so that their edges stay smooth.
namespace {

const Rgb kAmber = Rgb::bytes(255, 186, 31);
const Rgb kAmberDeep = Rgb::bytes(204, 128, 20);
const Rgb kSteel = Rgb::bytes(70, 84, 102);

// Cell art geometry (pixels from the top-left): the thumbnail box of a 194 × 168 cell.
constexpr int kCellWidth = 194, kCellHeight = 168;
constexpr int kBoxLeft = 9, kBoxTop = 9, kBoxRight = 185, kBoxBottom = 141;
constexpr double kCellRadius = 7;

using Shape = std::function<bool(double x, double y)>;

// Fraction of the pixel (x, y) that `inside` covers, from 4 × 4 samples.
double coverage(const Shape& inside, int x, int y) {
  int hits = 0;
  for (int sy = 0; sy < 4; ++sy)
    for (int sx = 0; sx < 4; ++sx)
      if (inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4)) ++hits;
  return hits / 16.0;
}

bool inRoundedRect(double x, double y, double left, double top, double right, double bottom,
                   double radius) {
  if (x < left || x > right || y < top || y > bottom) return false;
  const double cx = std::clamp(x, left + radius, right - radius);
  const double cy = std::clamp(y, top + radius, bottom - radius);
  return std::hypot(x - cx, y - cy) <= radius;
}

double segmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// A picture of `colour` wherever `inside` holds, transparent elsewhere.
Raster glyph(int width, int height, Rgb colour, const Shape& inside, double alpha = 1.0) {
  Raster r(width, height);
  r.fill([&](int x, int y) { return Rgba{colour, coverage(inside, x, y) * alpha}; });
  return r;
}

// Frame of a strip cell: a rounded graphite plate with the thumbnail box cut out, an
// engraved rim around the box and a darker name strip at the bottom. `rim` colours the
// box's rim and the plate's edge; `label` the name strip (light when the name is black).
Raster cellFrame(Rgb plateTop, Rgb plateBottom, Rgb rim, double rimWidth, Rgb label,
                 double labelGlow) {
  Raster r(kCellWidth, kCellHeight);
  const Shape plate = [](double x, double y) {
    return inRoundedRect(x, y, 0, 0, kCellWidth, kCellHeight, kCellRadius);
  };
  const Shape box = [](double x, double y) {
    return x >= kBoxLeft && x < kBoxRight && y >= kBoxTop && y < kBoxBottom;
  };
  r.fill([&](int x, int y) {
    const double cover = coverage(plate, x, y) * (1 - coverage(box, x, y));
    if (cover <= 0) return Rgba{{0, 0, 0}, 0};
    const double px = x + 0.5, py = y + 0.5;
    const double v = py / kCellHeight;
    Rgb colour = mix(plateTop, plateBottom, v);
    // Soft top highlight of the plate.
    colour = colour + Rgb::grey(0.05) * smoothstep(10, 0, py);
    // Name strip under the box.
    if (py > kBoxBottom + 4 && py < kCellHeight - 3) {
      const double inStrip = smoothstep(kBoxBottom + 4, kBoxBottom + 6, py) *
                             smoothstep(kCellHeight - 3, kCellHeight - 5, py);
      const double glow = 1 - labelGlow * std::abs(px / kCellWidth - 0.5);
      colour = mix(colour, label * glow, inStrip);
    }
    // Rim around the box: the distance outside the box's edge.
    const double dx = std::max({kBoxLeft - px, px - kBoxRight, 0.0});
    const double dy = std::max({kBoxTop - py, py - kBoxBottom, 0.0});
    const double outside = std::max(dx, dy);
    if (outside < rimWidth + 1)
      colour = mix(colour, rim, smoothstep(rimWidth + 1, rimWidth, outside));
    // The plate's edge.
    const double edge = std::min({px, py, kCellWidth - px, kCellHeight - py});
    if (edge < 1.5) colour = mix(colour, rim, smoothstep(1.5, 0.5, edge) * 0.8);
    return Rgba{colour, cover};
  });
  return r;
}

bool inStar(double x, double y, double cx, double cy, double outer, double inner) {
  const double angle = std::atan2(x - cx, -(y - cy)); // 0 at the top, clockwise
  const double sector = 2 * kPi / 5;
  double a = std::fmod(angle + 2 * kPi, sector);
  if (a > sector / 2) a = sector - a;
  // Radius of the star's outline at this angle: the edge from a tip to a notch.
  const double tipX = 0, tipY = outer;
  const double notchX = inner * std::sin(sector / 2), notchY = inner * std::cos(sector / 2);
  const double dirX = std::sin(a), dirY = std::cos(a);
  const double ex = notchX - tipX, ey = notchY - tipY;
  const double denom = dirX * ey - dirY * ex;
  const double limit = std::abs(denom) < 1e-9 ? outer : (tipX * ey - tipY * ex) / denom;
  return std::hypot(x - cx, y - cy) <= limit;
}

Raster star(bool on) {
  const double cx = 11.5, cy = 11.6, outer = 9.6, inner = 4.0;
  if (on) {
    Raster r(23, 22);
    r.fill([&](int x, int y) {
      const double c = coverage(
          [&](double px, double py) { return inStar(px, py, cx, cy, outer, inner); }, x, y);
      return Rgba{mix(kAmber, kAmberDeep, (y + 0.5) / 22.0), c};
    });
    return r;
  }
  return glyph(23, 22, Rgb::grey(0.55), [&](double px, double py) {
    return inStar(px, py, cx, cy, outer, inner) &&
           !inStar(px, py, cx, cy + 0.3, outer - 2.2, inner - 1.0);
  });
}

// A round dark badge with a light glyph, for the preset cell's buttons.
Raster badge(const std::function<bool(double x, double y)>& mark) {
  Raster r(36, 31);
  const double cx = 18, cy = 15.5, radius = 12;
  r.fill([&](int x, int y) {
    const double disc = coverage(
        [&](double px, double py) { return std::hypot(px - cx, py - cy) <= radius; }, x, y);
    if (disc <= 0) return Rgba{{0, 0, 0}, 0};
    const double v = (y + 0.5 - (cy - radius)) / (2 * radius);
    Rgb colour = mix(Rgb::grey(0.30), Rgb::grey(0.13), v);
    const double ring = coverage(
        [&](double px, double py) { return std::hypot(px - cx, py - cy) > radius - 1.2; }, x, y);
    colour = mix(colour, Rgb::grey(0.05), ring * 0.8);
    colour = mix(colour, Rgb::grey(0.88), coverage(mark, x, y));
    return Rgba{colour, disc * 0.95};
  });
  return r;
}

Raster deleteBadge() {
  return badge([](double x, double y) {
    return segmentDistance(x, y, 13, 10.5, 23, 20.5) < 1.5 ||
           segmentDistance(x, y, 23, 10.5, 13, 20.5) < 1.5;
  });
}

Raster editBadge() {
  return badge([](double x, double y) {
    // A pencil leaning right: a thick shaft and a pointed tip.
    const bool shaft = segmentDistance(x, y, 15.5, 18, 23, 10.5) < 1.9;
    const double tx = x - 12.5, ty = y - 21; // tip towards the lower left
    const bool tip = tx >= 0 && ty <= 0 && tx - ty < 4.2 && tx + 0.4 * -ty > 0.2;
    return shaft || tip;
  });
}

Raster checkMark(Rgb colour) {
  return glyph(11, 11, colour, [](double x, double y) {
    return segmentDistance(x, y, 1.5, 6, 4.3, 8.8) < 1.25 ||
           segmentDistance(x, y, 4.3, 8.8, 9.6, 2) < 1.25;
  });
}

// An engraved separator line: a dark row over a light one.
Raster titleStroke() {
  Raster r(200, 2);
  r.fill([](int x, int y) {
    const double fade = smoothstep(0, 24, x) * smoothstep(200, 176, x);
    return y == 0 ? Rgba{Rgb::grey(0.07), 0.9 * fade} : Rgba{Rgb::grey(0.34), 0.8 * fade};
  });
  return r;
}

void add(std::vector<ResourceJob>& jobs, const std::string& name, std::function<Raster()> make) {
  jobs.push_back({name, [name, make = std::move(make)](const ResourceWriter& writer) {
                    return writer.write(name + ".png", make(), true);
                  }});
}

} // namespace

void KitArt::appendListArt(std::vector<ResourceJob>& jobs) {
  add(jobs, "frame_preview_effect", [] {
    return cellFrame(Rgb::grey(0.23), Rgb::grey(0.15), Rgb::grey(0.07), 1.5, Rgb::grey(0.11), 0.0);
  });
  add(jobs, "frame_preview_selected",
      [] { return cellFrame(Rgb::grey(0.27), Rgb::grey(0.17), kAmber, 2.0, kAmber, 0.25); });
  add(jobs, "preset_cell_on", [] {
    return cellFrame(mix(Rgb::grey(0.23), kSteel, 0.35), mix(Rgb::grey(0.15), kSteel, 0.25),
                     Rgb::grey(0.07), 1.5, mix(Rgb::grey(0.11), kSteel, 0.2), 0.0);
  });
  add(jobs, "preset_cell_off", [] {
    return cellFrame(mix(Rgb::grey(0.27), kSteel, 0.35), mix(Rgb::grey(0.17), kSteel, 0.25), kAmber,
                     2.0, kAmber, 0.25);
  });
  add(jobs, "star_on", [] { return star(true); });
  add(jobs, "star_off", [] { return star(false); });
  add(jobs, "delete_preset", deleteBadge);
  add(jobs, "edit_preset", editBadge);
  add(jobs, "check_b", [] { return checkMark(kAmber); });
  add(jobs, "check_y", [] { return checkMark(Rgb::grey(0.05)); });
  add(jobs, "title_stroke", titleStroke);
}
