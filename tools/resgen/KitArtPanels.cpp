#include "KitArt.h"

#include "KitShapes.h"

#include <cmath>
#include <functional>
#include <string>

// Art of the effect browser's tabs and favourites box, the adjustment panel's tab icons,
// the parameter panel's small icons and the crop lock: graphite faces whose chosen state
// is lit with an amber rule, grey glyphs that turn amber when on.
namespace {

using namespace KitShapes;

const Rgb kInk = Rgb::grey(0.62);
const Rgb kLightInk = Rgb::grey(0.86);

// ---- faces ---------------------------------------------------------------------------------

// A tab face: sunk and dark when off; raised, lighter and underlined in amber when on. The
// button draws its title over it.
Raster tabFace(int w, int h, bool on) {
  return roundedFace(w, h, 5, Rgb::grey(0.04), [on, h](double v) {
    const double py = v * h;
    if (!on) {
      Rgb c = mix(Rgb::grey(0.115), Rgb::grey(0.155), smoothstep(0, 1, v));
      return py < 3 ? mix(Rgb::grey(0.07), c, py / 3) : c; // inner shadow under the top
    }
    Rgb c = mix(Rgb::grey(0.30), Rgb::grey(0.205), smoothstep(0, 1, v));
    if (py < 2.2) c = mix(c, Rgb::grey(0.42), 0.5);
    if (py > h - 4) c = mix(kAccent, kAccentDeep, clamp01((py - (h - 4)) / 3));
    return c;
  });
}

// ---- favourites ------------------------------------------------------------------------------

Raster favoritesBox(bool on) {
  Raster r = tabFace(90, 24, on);
  const double cx = 14, cy = 11.6, outer = 6.6, inner = 2.7;
  if (on) {
    stamp(r, kAccent, [&](double px, double py) {
      return supersampled([&](double x, double y) { return inStar(x, y, cx, cy, outer, inner); },
                          int(px), int(py));
    });
  } else {
    stamp(r, kInk, [&](double px, double py) {
      return supersampled(
          [&](double x, double y) {
            return inStar(x, y, cx, cy, outer, inner) &&
                   !inStar(x, y, cx, cy + 0.25, outer - 1.9, inner - 0.9);
          },
          int(px), int(py));
    });
  }
  return r;
}

// ---- adjustment tabs -------------------------------------------------------------------------

// Glyphs in the 40 × 28 tab, y down; each answers the coverage at a pixel centre.
using Glyph = std::function<double(double x, double y)>;

double adjustersGlyph(double x, double y) {
  double c = 0;
  const double knobs[3] = {14, 25, 18};
  for (int row = 0; row < 3; ++row) {
    const double ly = 8 + row * 6;
    c = unite(c, segment(x, y, 9, ly, 31, ly, 1.4));
    c = unite(c, disc(x, y, knobs[row], ly, 2.5));
  }
  return c;
}

double levelsGlyph(double x, double y) {
  // A histogram: two hills over a base line.
  const double hill = 11.5 * std::exp(-std::pow((x - 16) / 4.8, 2)) +
                      7.5 * std::exp(-std::pow((x - 26) / 3.8, 2)) + 1.5;
  const double top = 21 - hill;
  const double inside = (x > 8 && x < 32) ? clamp01(y - top + 0.5) * clamp01(21.5 - y) : 0;
  return unite(inside, segment(x, y, 7.5, 22, 32.5, 22, 1.3));
}

double sharpenGlyph(double x, double y) {
  // A triangle, its left half filled: a hard edge against a soft one.
  const double outline =
      unite(unite(segment(x, y, 20, 5.5, 30.5, 22, 1.6), segment(x, y, 30.5, 22, 9.5, 22, 1.6)),
            segment(x, y, 9.5, 22, 20, 5.5, 1.6));
  const double edgeX = 20 - (y - 5.5) * (10.5 / 16.5);
  const double fill =
      (y > 5.5 && y < 22) ? clamp01(x - edgeX + 0.5) * clamp01(20.5 - x) * clamp01(22 - y) : 0;
  return unite(outline, fill);
}

double shadowsGlyph(double x, double y) {
  // A circle, dark on its left half.
  const double outline = ring(x, y, 20, 14, 8, 1.6);
  const double half = disc(x, y, 20, 14, 8) * clamp01(20.5 - x);
  return unite(outline, half);
}

Raster adjustmentTab(const Glyph& glyph, bool on) {
  const int w = 40, h = 28;
  Raster r = roundedFace(w, h, 5, Rgb::grey(0.04), [on, h](double v) {
    const double py = v * h;
    if (!on) return mix(Rgb::grey(0.17), Rgb::grey(0.13), smoothstep(0, 1, v));
    Rgb c = mix(Rgb::grey(0.27), Rgb::grey(0.19), smoothstep(0, 1, v));
    if (py > h - 3.5) c = mix(kAccent, kAccentDeep, clamp01((py - (h - 3.5)) / 2.5));
    return c;
  });
  stamp(r, on ? kAccent : kInk, glyph);
  return r;
}

struct TabArt {
  const char* name;
  double (*glyph)(double, double);
};

constexpr TabArt kAdjustmentTabs[] = {{"adjusters", adjustersGlyph},
                                      {"levels", levelsGlyph},
                                      {"sharpen", sharpenGlyph},
                                      {"shadows", shadowsGlyph}};

// ---- parameter panel icons -------------------------------------------------------------------

Raster icon(int side, Rgb colour, const Glyph& glyph) {
  Raster r(side, side);
  r.fill([](int, int) { return clear(); });
  stamp(r, colour, glyph);
  return r;
}

double crosshairGlyph(double x, double y) {
  double c = ring(x, y, 10, 10, 5.5, 1.5);
  c = unite(c, segment(x, y, 10, 0.5, 10, 5.5, 1.5));
  c = unite(c, segment(x, y, 10, 14.5, 10, 19.5, 1.5));
  c = unite(c, segment(x, y, 0.5, 10, 5.5, 10, 1.5));
  c = unite(c, segment(x, y, 14.5, 10, 19.5, 10, 1.5));
  return unite(c, disc(x, y, 10, 10, 1.1));
}

double brushGlyph(double x, double y) {
  const double handle = segment(x, y, 18.5, 3.5, 11.5, 10.5, 2.6);
  const double ferrule = segment(x, y, 11.5, 10.5, 9.5, 12.5, 3.8);
  const double tip = unite(disc(x, y, 7.2, 14.8, 2.8), segment(x, y, 8, 14, 3.5, 18.5, 2.0));
  return unite(unite(handle, ferrule), tip);
}

double eyeGlyph(double x, double y) {
  const double e = std::hypot((x - 11) / 8.5, (y - 11) / 5.0);
  const double almond = clamp01(1.5 - std::abs(e - 1) * 7.5);
  return unite(almond, disc(x, y, 11, 11, 2.7));
}

// The eye struck through: the mask is hidden. A clear gap runs beside the stroke.
Raster hiddenEye() {
  Raster r = icon(22, kAccent, [](double x, double y) {
    return eyeGlyph(x, y) * (1 - segment(x, y, 4, 18, 18, 4, 3.4));
  });
  stamp(r, kAccent, [](double x, double y) { return segment(x, y, 4, 18, 18, 4, 1.8); });
  return r;
}

// ---- crop lock -------------------------------------------------------------------------------

// A padlock, shut and amber when the proportions are locked, open and grey when not.
Raster padlock(bool locked) {
  const Rgb body = locked ? kAccent : kInk;
  const double lift = locked ? 0 : 2.5;
  Raster r = icon(20, body, [lift, locked](double x, double y) {
    const double arc = ring(x, y, 10, 8 - lift, 3.6, 1.8) * clamp01(8 - lift - y + 0.5);
    const double leftLeg = segment(x, y, 6.4, 8 - lift, 6.4, 10, 1.8);
    const double rightLeg = segment(x, y, 13.6, 8 - lift, 13.6, locked ? 10 : 8 - lift + 1, 1.8);
    const double box = clamp01(0.5 - roundedDistance(x, y, 4.5, 9.5, 11, 8, 1.8));
    return unite(unite(arc, unite(leftLeg, rightLeg)), box);
  });
  stamp(r, Rgb::grey(0.1), [](double x, double y) {
    return unite(disc(x, y, 10, 12.6, 1.3), segment(x, y, 10, 13, 10, 15, 1.0));
  });
  return r;
}

ResourceJob single(const std::string& name, std::function<Raster()> paint) {
  return {name + ".png",
          [name, paint](const ResourceWriter& w) { return w.write(name + ".png", paint(), true); }};
}

} // namespace

void KitArt::appendPanelArt(std::vector<ResourceJob>& jobs) {
  for (const char* tab : {"effects_tab", "frames_tab", "presets_tab"}) {
    jobs.push_back(single(std::string(tab) + "_on", [] { return tabFace(80, 24, true); }));
    jobs.push_back(single(std::string(tab) + "_off", [] { return tabFace(80, 24, false); }));
  }
  jobs.push_back(single("favorites", [] { return favoritesBox(false); }));
  jobs.push_back(single("favorites_clicked", [] { return favoritesBox(true); }));
  for (const TabArt& tab : kAdjustmentTabs) {
    const Glyph glyph = tab.glyph;
    jobs.push_back(
        single(std::string(tab.name) + "_on", [glyph] { return adjustmentTab(glyph, true); }));
    jobs.push_back(
        single(std::string(tab.name) + "_off", [glyph] { return adjustmentTab(glyph, false); }));
  }
  jobs.push_back(
      single("filter_toolbar_crosshair", [] { return icon(20, kLightInk, crosshairGlyph); }));
  jobs.push_back(single("filter_toolbar_draw", [] { return icon(22, kLightInk, brushGlyph); }));
  jobs.push_back(single("filter_toolbar_hide_mask", [] { return icon(22, kLightInk, eyeGlyph); }));
  jobs.push_back(single("filter_toolbar_hide_mask_on", hiddenEye));
  jobs.push_back(single("lock_on", [] { return padlock(true); }));
  jobs.push_back(single("lock_off", [] { return padlock(false); }));
}
