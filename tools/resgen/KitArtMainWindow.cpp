#include "KitArt.h"

#include "KitShapes.h"
#include "Noise.h"
#include "Random.h"

#include <array>
#include <cmath>
#include <string>

// Art of the main window around the photo: the top bar's band, the segmented tool tabs on
// it, the canvas backgrounds (fine-grained greys that tile), the soft shadows at the
// canvas's sides and the corner square between the painter's scroll bars.
namespace {

using namespace KitShapes;

// ---- top bar -------------------------------------------------------------------------------

// The band behind the top bar's controls, stretched to the bar's size: graphite with a
// faint vertical grain, a lit top edge and a dark rule along the bottom.
Raster topBarBottom() {
  const int w = 64, h = 50;
  Raster r(w, h);
  r.fillOpaque([&](int x, int y) {
    const double grain = 0.005 * std::sin(x * 2.3 + std::sin(x * 0.7) * 3);
    Rgb c = mix(Rgb::grey(0.215), Rgb::grey(0.155), smoothstep(0, 1, (y + 0.5) / h));
    c = c + Rgb::grey(grain);
    if (y == 0) c = Rgb::grey(0.30);
    if (y == h - 2) c = Rgb::grey(0.10);
    if (y == h - 1) c = Rgb::grey(0.04);
    return c;
  });
  return r;
}

// The tool tabs: one rounded bar of segments, cut into a left cap, a one-pixel centre and a
// right cap (the centre doubles as a segment's inner end). The pushed tab is lit amber.
Raster toolTabBar(bool on) {
  const int w = 40, h = 26;
  return roundedFace(w, h, 5, Rgb::grey(0.04), [on](double v) {
    if (on) {
      const Rgb c = mix(Rgb::grey(0.12), Rgb::grey(0.17), smoothstep(0, 1, v));
      return v > 0.84 ? mix(kAccent, kAccentDeep, (v - 0.84) / 0.16) : c;
    }
    Rgb c = mix(Rgb::grey(0.31), Rgb::grey(0.21), smoothstep(0, 1, v));
    return v < 0.1 ? mix(c, Rgb::grey(0.42), 0.5) : c;
  });
}

bool writeToolTabs(const ResourceWriter& w, bool on) {
  const Raster bar = toolTabBar(on);
  const int cap = 8, h = bar.height();
  Raster left(cap, h), center(1, h), right(cap, h);
  left.fill([&](int x, int y) { return bar.at(x, y); });
  center.fill([&](int, int y) { return bar.at(bar.width() / 2, y); });
  right.fill([&](int x, int y) { return bar.at(bar.width() - cap + x, y); });
  const std::string suffix = on ? "_on.png" : ".png";
  return w.write("tab_left" + suffix, left, true) && w.write("tab_center" + suffix, center, true) &&
         w.write("tab_right_right" + suffix, right, true);
}

// The rotate tool's segment of the bar: a middle piece with a turning arrow, amber when on.
Raster rotateSegment(bool on) {
  const Raster bar = toolTabBar(on);
  const int w = 36, h = bar.height();
  Raster r(w, h);
  r.fill([&](int, int y) { return bar.at(bar.width() / 2, y); });
  const double cx = 18, cy = 12, radius = 6.2;
  stamp(r, on ? kAccent : Rgb::grey(0.86), [=](double x, double y) {
    const double angle = std::atan2(y - cy, x - cx); // y down: -pi/2 is the top
    const double open = (angle > -1.75 && angle < -0.45) ? 0.0 : 1.0;
    const double arc = ring(x, y, cx, cy, radius, 1.7) * open;
    // The arrow head at the arc's end near the top, pointing clockwise.
    const double hx = cx + radius * std::cos(-1.75), hy = cy + radius * std::sin(-1.75);
    const double head = unite(segment(x, y, hx + 3.2, hy, hx - 0.6, hy - 3.0, 1.7),
                              segment(x, y, hx + 3.2, hy, hx - 0.4, hy + 3.0, 1.7));
    return unite(arc, head);
  });
  return r;
}

// ---- canvas backgrounds --------------------------------------------------------------------

// A grey of `level` with a fine, even grain (a soft weave plus a pixel speckle) that tiles:
// the noise lattice wraps with the picture, and the mean stays at `level`.
Raster backgroundPattern(double level, uint32_t seed) {
  const int side = 64;
  const Noise weave(seed);
  Raster r(side, side);
  r.fillOpaque([&](int x, int y) {
    const double soft = weave.fbm(x / 8.0, y / 8.0, 3, side / 8, side / 8) - 0.5;
    const double speckle = hash01(x, y, seed + 17) - 0.5;
    const double diagonal = ((x + y) % 4 == 0) ? -0.004 : 0.0013;
    const double amount = 0.02 + 0.03 * level; // lighter greys show grain less
    return Rgb::grey(level + amount * (soft * 0.9 + speckle * 0.5) + diagonal);
  });
  return r;
}

struct BackgroundArt {
  const char* name;
  double level; // the grey of the canvas background colour of the same choice
};

constexpr std::array<BackgroundArt, 4> kBackgrounds = {{{"back_dark_grey", 0.14},
                                                        {"back_grey", 0.28},
                                                        {"back_medium_grey", 0.42},
                                                        {"back_light_grey", 0.62}}};

// ---- canvas shadows ------------------------------------------------------------------------

// A black veil that darkens the background towards one side of the window, stretched to
// the shadow view (1200 points wide); `fromLeft` is dark at the left end.
Raster sideShadow(bool fromLeft) {
  const int w = 1200, h = 16;
  Raster r(w, h);
  r.fill([&](int x, int) {
    const double u = (x + 0.5) / w;
    const double t = fromLeft ? 1 - u : u;
    return Rgba{Rgb::grey(0), 0.42 * std::pow(t, 2.6)};
  });
  return r;
}

// ---- painter corner --------------------------------------------------------------------------

// Fills the corner where the two scroll bars meet, as their backs are drawn.
Raster sliderSquare() {
  const int side = 18;
  Raster r(side, side);
  r.fillOpaque([&](int x, int y) {
    const double v = (y + 0.5) / side;
    if (x == 0 || y == 0) return Rgb::bytes(24, 25, 27);
    return mix(Rgb::bytes(27, 28, 30), Rgb::bytes(38, 39, 42), v);
  });
  return r;
}

ResourceJob job(std::string label, std::function<bool(const ResourceWriter&)> run) {
  return {std::move(label), std::move(run)};
}

} // namespace

void KitArt::appendMainWindowArt(std::vector<ResourceJob>& jobs) {
  jobs.push_back(job("top_bar_bottom.png", [](const ResourceWriter& w) {
    return w.write("top_bar_bottom.png", topBarBottom());
  }));
  jobs.push_back(job("tab_*[_on]", [](const ResourceWriter& w) {
    return writeToolTabs(w, false) && writeToolTabs(w, true);
  }));
  jobs.push_back(job("rotate_on, rotate_off", [](const ResourceWriter& w) {
    return w.write("rotate_on.png", rotateSegment(true), true) &&
           w.write("rotate_off.png", rotateSegment(false), true);
  }));
  for (size_t i = 0; i < kBackgrounds.size(); ++i) {
    const BackgroundArt art = kBackgrounds[i];
    const std::string name = std::string(art.name) + ".png";
    jobs.push_back(job(name, [name, art, i](const ResourceWriter& w) {
      return w.write(name, backgroundPattern(art.level, 7001u + uint32_t(i) * 31u));
    }));
  }
  jobs.push_back(job("shadow_left, shadow_right", [](const ResourceWriter& w) {
    return w.write("shadow_left.png", sideShadow(true), true) &&
           w.write("shadow_right.png", sideShadow(false), true);
  }));
  jobs.push_back(job("slider_square.png", [](const ResourceWriter& w) {
    return w.write("slider_square.png", sliderSquare());
  }));
}
