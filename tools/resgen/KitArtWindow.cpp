/*
 * Paints the bitmaps of the scroll bars, page dots, check box, window buttons, logo and
 * illustrations, and queues them as jobs for the resource generator. `appendWindowArt` only adds
 * entries to the list; a raster is painted when its job's function is called with a
 * `ResourceWriter`. Painters work out a colour per pixel, mostly at the pixel centre, and many
 * share `roundedBox` with a `ramp` as its face. Stretchable pieces then go through
 * `writeThreeParts`. Writes are chained with `&&`, so the first failure skips the rest of that job
 * and makes it return false.
 */
#include "KitArt.h"

#include "ArtMath.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

// Art of the scroll bars, the page dots and the information windows (tips, welcome,
// review): graphite surfaces with a warm amber accent, matching the control skins.
namespace {

// `KitShapes.h` holds the same two amber values for the other art, so a change of accent has to be
// made in both places.
const Rgb kAccent = Rgb::bytes(232, 164, 62);
const Rgb kAccentDeep = Rgb::bytes(176, 108, 30);
const Rgb kGraphite = Rgb::bytes(46, 47, 50);
const Rgb kGraphiteDark = Rgb::bytes(24, 25, 27);
const Rgb kGraphiteLight = Rgb::bytes(92, 94, 99);

Rgba clear() {
  return Rgba{{0, 0, 0}, 0};
}

double roundedCoverage(double px, double py, double w, double h, double radius) {
  const double cx = std::clamp(px, radius, w - radius);
  const double cy = std::clamp(py, radius, h - radius);
  const double inside = (px >= radius && px <= w - radius) || (py >= radius && py <= h - radius)
                            ? std::min({px, py, w - px, h - py})
                            : radius - std::hypot(px - cx, py - cy);
  return clamp01(inside + 0.5);
}

// A rounded box whose face runs from `face(0)` at the top to `face(1)` at the bottom
// (or left to right when `across`), inside a border.
Raster roundedBox(int width, int height, double radius, Rgb border, double borderWidth,
                  const std::function<Rgb(double)>& face, bool across = false) {
  Raster r(width, height);
  r.fill([&](int x, int y) {
    const double px = x + 0.5, py = y + 0.5;
    const double outer = roundedCoverage(px, py, width, height, radius);
    if (outer <= 0) return clear();
    // The inner box shrinks by the border on every side and its radius by the same amount, which
    // keeps both curves concentric. With a border of 1, the outermost pixel centre moves from 0.5
    // to -0.5 and gets pure border; the next one lands on 0.5 and gets pure face.
    const double inner =
        roundedCoverage(px - borderWidth, py - borderWidth, width - 2 * borderWidth,
                        height - 2 * borderWidth, std::max(0.0, radius - borderWidth));
    return Rgba{mix(border, face(across ? px / width : py / height), inner), outer};
  });
  return r;
}

// Captures both colours by value, because the returned function outlives the arguments.
std::function<Rgb(double)> ramp(Rgb from, Rgb to) {
  return [=](double t) { return mix(from, to, smoothstep(0, 1, t)); };
}

// Cuts a bar into its caps and a one-pixel centre, along x or (vertical) along y.
bool writeThreeParts(const ResourceWriter& w, const std::string& prefix, const Raster& bar, int cap,
                     bool vertical) {
  // Expects a bar longer than two caps, with a middle that doesn't change along its length, since
  // a single line of pixels stands for all of it. A bar of 40 with caps of 9 yields pixels 0 to 8,
  // pixel 20 and pixels 31 to 39. Vertical bars keep the names "left" and "right" for their top
  // and bottom.
  const int length = vertical ? bar.height() : bar.width();
  const int thickness = vertical ? bar.width() : bar.height();
  auto piece = [&](int from, int size) {
    Raster p(vertical ? thickness : size, vertical ? size : thickness);
    p.fill([&](int x, int y) { return vertical ? bar.at(x, from + y) : bar.at(from + x, y); });
    return p;
  };
  const std::string suffix = vertical ? "_vert.png" : ".png";
  return w.write(prefix + "left" + suffix, piece(0, cap), true) &&
         w.write(prefix + "center" + suffix, piece(length / 2, 1), true) &&
         w.write(prefix + "right" + suffix, piece(length - cap, cap), true);
}

// Swaps the axes, so the left end becomes the top and shading that ran from top to bottom runs
// from left to right.
Raster transposed(const Raster& source) {
  Raster r(source.height(), source.width());
  r.fill([&](int x, int y) { return source.at(y, x); });
  return r;
}

// ---- scroll bars ---------------------------------------------------------------------------

Raster scrollTrack(int length, int thickness) {
  return roundedBox(length, thickness, thickness / 2.0, kGraphiteDark, 1,
                    ramp(Rgb::bytes(30, 31, 33), Rgb::bytes(44, 45, 48)));
}

Raster scrollKnob(int length, int thickness) {
  return roundedBox(length, thickness, thickness / 2.0, Rgb::bytes(20, 20, 22), 1,
                    ramp(Rgb::bytes(128, 130, 136), Rgb::bytes(82, 84, 89)));
}

// The plain back of a bar: an even band that tiles seamlessly along its length.
Raster scrollBack(int thickness) {
  // The colour depends on `y` alone, so all four columns are equal and copies join without a seam.
  Raster r(4, thickness);
  r.fillOpaque([&](int, int y) {
    const double v = (y + 0.5) / thickness;
    const Rgb base = mix(Rgb::bytes(27, 28, 30), Rgb::bytes(38, 39, 42), v);
    return y == 0 ? kGraphiteDark : base;
  });
  return r;
}

bool writeScrollArt(const ResourceWriter& w) {
  const Raster back = scrollBack(18);
  // The ends are half circles, so each cap below must be at least half the thickness: 18 / 2 = 9
  // for the track and 16 / 2 = 8 for the knob. A smaller cap would leave part of the curve out of
  // the saved pieces.
  const Raster track = scrollTrack(40, 18);
  const Raster knob = scrollKnob(40, 16);
  return w.write("scroll_back.png", back) && w.write("scroll_back_vert.png", transposed(back)) &&
         writeThreeParts(w, "scroll_bar_", track, 9, false) &&
         writeThreeParts(w, "scroll_bar_", transposed(track), 9, true) &&
         writeThreeParts(w, "scroll_btn_", knob, 8, false) &&
         writeThreeParts(w, "scroll_btn_", transposed(knob), 8, true);
}

// ---- page dots, stroke, check box ------------------------------------------------------------

Raster dot(int size, const std::function<Rgba(double r)>& shade) {
  // Hands `shade` a radius scaled to the tile: 0 in the middle and 1 on the inscribed circle.
  // Corners go beyond 1, about 1.27 for a size of 10, so `shade` has to deal with that.
  Raster r(size, size);
  r.fill([&](int x, int y) {
    const double dx = x + 0.5 - size / 2.0, dy = y + 0.5 - size / 2.0;
    return shade(std::hypot(dx, dy) / (size / 2.0));
  });
  return r;
}

Raster pagingDot(bool active) {
  return dot(10, [active](double r) {
    // The factor 5 is the dot's radius in pixels (10 / 2), which makes the rim fade over exactly
    // one pixel. It has to follow the size if that changes.
    const double coverage = clamp01((1 - r) * 5);
    if (coverage <= 0) return clear();
    if (active)
      return Rgba{mix(Rgb::bytes(255, 206, 120), kAccent, smoothstep(0, 0.8, r)), coverage};
    const double ring = smoothstep(0.55, 0.75, r);
    return Rgba{mix(Rgb::bytes(70, 72, 76), Rgb::bytes(120, 122, 128), ring), coverage};
  });
}

// A dotted rule: one bright dash per tile of six pixels.
Raster strokeTile() {
  Raster r(6, 2);
  r.fill([](int x, int y) {
    return x < 3 ? Rgba{y == 0 ? Rgb::bytes(110, 112, 118) : Rgb::bytes(20, 20, 22), 1.0} : clear();
  });
  return r;
}

Raster checkboxTick() {
  Raster r(16, 16);
  // Gives a distance in pixels, unlike the function of the same name in `KitShapes`, which gives
  // coverage. The two ends must differ, as the squared length is a divisor.
  auto segment = [](double px, double py, double ax, double ay, double bx, double by) {
    const double vx = bx - ax, vy = by - ay;
    const double t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    return std::hypot(px - ax - t * vx, py - ay - t * vy);
  };
  r.fill([&](int x, int y) {
    const double px = x + 0.5, py = y + 0.5;
    // Both strokes share the point (6.5, 12), and taking the smaller distance joins them without a
    // darker overlap. Coverage is full up to one pixel from the line and gone at two.
    const double d = std::min(segment(px, py, 3, 8.5, 6.5, 12), segment(px, py, 6.5, 12, 13, 3.5));
    const double coverage = clamp01(2.0 - d);
    return coverage > 0 ? Rgba{kAccent, coverage} : clear();
  });
  return r;
}

Raster checkboxFrame() {
  return roundedBox(16, 16, 3, Rgb::bytes(16, 16, 18), 1,
                    ramp(Rgb::bytes(40, 41, 44), Rgb::bytes(60, 62, 66)));
}

// ---- buttons and fields of the windows -------------------------------------------------------

Raster windowButton(bool accent) {
  return accent ? roundedBox(40, 28, 6, kAccentDeep, 1,
                             ramp(Rgb::bytes(244, 186, 96), Rgb::bytes(206, 134, 46)))
                : roundedBox(40, 28, 6, Rgb::bytes(14, 14, 16), 1,
                             ramp(Rgb::bytes(96, 98, 104), Rgb::bytes(58, 60, 64)));
}

Raster emailField() {
  return roundedBox(40, 26, 5, Rgb::bytes(12, 12, 14), 1,
                    ramp(Rgb::bytes(22, 22, 24), Rgb::bytes(34, 35, 38)));
}

// ---- illustrations -------------------------------------------------------------------------

// A small landscape (sky, sun, two rows of hills) in the style of the tip: 0 plain, 1
// masked by a brush, 2 layered, 3 framed; welcome pages reuse the styles.
Raster illustration(int width, int height, int style) {
  // Painted back to front: sky, sun, far hills, near hills, then the style's effect over the
  // finished scene. Each later layer replaces what lies below its own line, so the order matters.
  Raster r(width, height);
  r.fillOpaque([&](int x, int y) {
    const double u = (x + 0.5) / width, v = (y + 0.5) / height;
    Rgb sky = mix(Rgb::bytes(66, 104, 160), Rgb::bytes(238, 170, 110), smoothstep(0.1, 0.65, v));
    // Scaling the horizontal offset by width / height measures both axes in picture heights, which
    // keeps the sun round.
    const double sun = gaussian(std::hypot((u - 0.68) * width / height, v - 0.42), 0.09);
    Rgb c = mix(sky, Rgb::bytes(255, 236, 190), sun);
    const double far = 0.62 + 0.06 * std::sin(u * 9.0 + 1.2) + 0.03 * std::sin(u * 23.0);
    const double nearLine = 0.74 + 0.05 * std::sin(u * 6.0 + 3.1);
    if (v > far) c = mix(Rgb::bytes(70, 66, 92), Rgb::bytes(40, 40, 60), (v - far) * 3);
    if (v > nearLine) c = mix(Rgb::bytes(40, 62, 48), Rgb::bytes(18, 28, 22), (v - nearLine) * 3);
    switch (style) {
    case 0: { // sepia on the right half, to show an effect
      const double grey = c.luma();
      c = mix(c, Rgb{grey * 1.07, grey * 0.86, grey * 0.62}, smoothstep(0.48, 0.52, u));
      break;
    }
    case 1: { // a brushed band where the effect shows
      // `band` is the distance from a wavy centre line. Up to 0.08 the picture keeps its colour,
      // and from 0.14 on it is fully grey.
      const double band = std::abs(v - 0.5 - 0.18 * std::sin(u * 5.0));
      const double grey = c.luma();
      c = mix(Rgb::grey(grey), c, 1 - smoothstep(0.08, 0.14, band));
      break;
    }
    case 2: { // stacked layers, slightly offset
      const double card = (u > 0.14 && u < 0.62 && v > 0.16 && v < 0.62) ? 1.0 : 0.0;
      c = mix(c, mix(Rgb::bytes(120, 200, 220), c, 0.45), card);
      break;
    }
    default: { // a frame with a bevel
      // Measured in pixels, so the frame stays 14 wide at either picture size.
      const double edge = std::min({u * width, (1 - u) * width, v * height, (1 - v) * height});
      if (edge < 14) c = mix(Rgb::bytes(70, 50, 34), Rgb::bytes(170, 130, 90), edge / 14);
      break;
    }
    }
    return c;
  });
  return r;
}

Raster logo() {
  const int size = 128;
  Raster r(size, size);
  r.fill([&](int x, int y) {
    const double dx = x + 0.5 - size / 2.0, dy = y + 0.5 - size / 2.0;
    const double radius = std::hypot(dx, dy) / (size / 2.0);
    // Radius 0.96 is about 61 of the 64 pixels to the tile's edge. Multiplying by 64 turns the
    // remaining distance into pixels, for a one-pixel fade.
    const double coverage = clamp01((0.96 - radius) * size / 2);
    if (coverage <= 0) return clear();
    // The angle jumps at ±pi, but the whole factor 6 below makes the cosine equal on both sides,
    // so no seam shows. Adding the radius to the phase twists the blades.
    const double angle = std::atan2(dy, dx);
    // Six aperture blades around a dark pupil, inside an amber ring.
    const double blade = 0.5 + 0.5 * std::cos(6 * angle + radius * 5);
    Rgb c =
        mix(Rgb::bytes(36, 37, 40), Rgb::bytes(84, 86, 92), blade * smoothstep(0.2, 0.7, radius));
    if (radius > 0.78) c = mix(kAccent, kAccentDeep, smoothstep(0.78, 0.96, radius));
    if (radius < 0.22) c = mix(Rgb::bytes(12, 12, 14), kAccent, gaussian(radius, 0.08) * 0.6);
    return Rgba{c, coverage};
  });
  return r;
}

ResourceJob job(std::string label, std::function<bool(const ResourceWriter&)> run) {
  return {std::move(label), std::move(run)};
}

} // namespace

void KitArt::appendWindowArt(std::vector<ResourceJob>& jobs) {
  jobs.push_back(job("scroll_*", writeScrollArt));
  jobs.push_back(job("paging", [](const ResourceWriter& w) {
    return w.write("paging.png", pagingDot(false), true) &&
           w.write("paging_active.png", pagingDot(true), true) &&
           w.write("Shtrih.png", strokeTile(), true);
  }));
  jobs.push_back(job("ws_checkbox", [](const ResourceWriter& w) {
    return w.write("ws_checkbox_tick.png", checkboxTick(), true) &&
           w.write("ws_checkbox.png", checkboxFrame(), true);
  }));
  jobs.push_back(job("ws_button", [](const ResourceWriter& w) {
    // The 8-pixel caps are wider than the corner radii of 6 and 5, so the stretched centre line is
    // free of any curve.
    return writeThreeParts(w, "ws_button_", windowButton(false), 8, false) &&
           writeThreeParts(w, "ws_button_accent_", windowButton(true), 8, false) &&
           writeThreeParts(w, "ws_field_", emailField(), 8, false);
  }));
  jobs.push_back(
      job("logo", [](const ResourceWriter& w) { return w.write("logo.png", logo(), true); }));
  for (int i = 0; i < 4; ++i) {
    const std::string name = "Screen" + std::to_string(i + 1) + ".png";
    // `name` and `i` are captured by value because both are gone by the time the job runs.
    jobs.push_back(job(name, [name, i](const ResourceWriter& w) {
      return w.write(name, illustration(300, 190, i));
    }));
  }
  for (int i = 0; i < 3; ++i) {
    const std::string name = "welcome_page" + std::to_string(i + 1) + ".png";
    jobs.push_back(job(name, [name, i](const ResourceWriter& w) {
      // Pages 1, 2 and 3 take styles 0, 1 and 3, leaving out the layered one.
      return w.write(name, illustration(360, 220, i == 2 ? 3 : i));
    }));
  }
}
