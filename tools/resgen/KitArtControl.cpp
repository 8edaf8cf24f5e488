/*
 * Paints the slider, button and progress bar skins and queues the jobs that write them. Most
 * shapes start in roundedBox; horizontal bars then go through sliceBar, which cuts them into two
 * caps and a one-pixel centre, so a control of any width can be built from three images.
 * threePartJob and singleJob wrap a paint function into a job, so nothing is painted until that
 * job runs. Colours are stored without alpha multiplied in.
 */
#include "KitArt.h"

#include "ArtMath.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

// Skins of the slider, the push buttons and the progress bar: dark graphite faces with a
// soft top highlight, and a warm amber accent for what is active.
namespace {

const Rgb kAccent = Rgb::bytes(232, 164, 62);
const Rgb kAccentDeep = Rgb::bytes(176, 108, 30);

// Coverage of a rounded rectangle (inset by half a pixel of anti-aliasing) at pixel centre.
double roundedCoverage(double px, double py, double w, double h, double radius) {
  // The clamp needs twice the radius to be no more than w and h, since its low bound may not
  // exceed its high one.
  const double cx = std::clamp(px, radius, w - radius);
  const double cy = std::clamp(py, radius, h - radius);
  const double d = std::hypot(px - cx, py - cy);
  const double edge = std::min({px, py, w - px, h - py});
  // Depth inside the shape: beside a straight side it is the distance to the nearest edge, in a
  // corner the radius minus the distance to the corner's centre. A pixel centre 0.5 inside an edge
  // gets full coverage.
  const double inside =
      (px >= radius && px <= w - radius) || (py >= radius && py <= h - radius) ? edge : radius - d;
  return clamp01(inside + 0.5);
}

// A rounded box: `face(v)` colours the inside from top (v 0) to bottom (v 1); a border of
// `borderWidth` in `border` colour runs around it.
Raster roundedBox(int width, int height, double radius, Rgb border, double borderWidth,
                  const std::function<Rgb(double v)>& face, double alpha = 1.0) {
  Raster r(width, height);
  r.fill([&](int x, int y) {
    const double px = x + 0.5, py = y + 0.5;
    const double outer = roundedCoverage(px, py, width, height, radius);
    if (outer <= 0) return Rgba{{0, 0, 0}, 0};
    // The same shape shrunk by the border on each side, with the point shifted to match. Reducing
    // the radius by the border width keeps both corners concentric, so the border is equally thick
    // around them.
    const double inner =
        roundedCoverage(px - borderWidth, py - borderWidth, width - 2 * borderWidth,
                        height - 2 * borderWidth, std::max(0.0, radius - borderWidth));
    const Rgb colour = mix(border, face(py / height), inner);
    return Rgba{colour, outer * alpha};
  });
  return r;
}

// The three pieces of a horizontal bar: caps of `cap` pixels and a one-pixel centre.
struct ThreeParts {
  Raster left, center, right;
};

ThreeParts sliceBar(const Raster& bar, int cap) {
  const int h = bar.height();
  ThreeParts parts{Raster(cap, h), Raster(1, h), Raster(cap, h)};
  // A single middle column can stand for the whole centre because the faces vary only from top to
  // bottom. For a 24-pixel bar with cap 4, columns 0 to 3, 12 and 20 to 23 are used; the bar must
  // be wide enough for the middle to miss the caps.
  const int mid = bar.width() / 2;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < cap; ++x) {
      parts.left.at(x, y) = bar.at(x, y);
      parts.right.at(x, y) = bar.at(bar.width() - cap + x, y);
    }
    parts.center.at(0, y) = bar.at(mid, y);
  }
  return parts;
}

bool writeThreeParts(const ResourceWriter& w, const std::string& prefix, const std::string& suffix,
                     const ThreeParts& p) {
  // Stops at the first part that fails, so later parts are then not written. The suffix follows
  // the part: "progress" with "_fill" gives "progress_left_fill.png".
  return w.write(prefix + "_left" + suffix + ".png", p.left, true) &&
         w.write(prefix + "_center" + suffix + ".png", p.center, true) &&
         w.write(prefix + "_right" + suffix + ".png", p.right, true);
}

std::function<Rgb(double)> verticalRamp(Rgb top, Rgb bottom) {
  // Copies both colours, because the returned function outlives the parameters.
  return [=](double v) { return mix(top, bottom, smoothstep(0, 1, v)); };
}

// ---- slider ------------------------------------------------------------------------------

ThreeParts sliderTrack(bool hovered) {
  const Rgb border = hovered ? Rgb::grey(0.05) : Rgb::grey(0.07);
  const auto face = hovered ? verticalRamp(Rgb::grey(0.16), Rgb::grey(0.30))
                            : verticalRamp(Rgb::grey(0.11), Rgb::grey(0.22));
  return sliceBar(roundedBox(24, 6, 3, border, 1, face), 4);
}

Raster sliderKnob(bool held) {
  const int size = 14;
  Raster r(size, size);
  const double c = size / 2.0, radius = 6.2;
  const Rgb top = held ? mix(kAccent, Rgb::grey(1), 0.35) : Rgb::grey(0.86);
  const Rgb bottom = held ? kAccent : Rgb::grey(0.58);
  r.fill([&](int x, int y) {
    const double d = std::hypot(x + 0.5 - c, y + 0.5 - c);
    const double cover = clamp01(radius - d + 0.5);
    // Leaving out the 0.5 in y moves the shadow's centre half a pixel down, so more of it shows
    // below the knob.
    const double shadow = 0.45 * clamp01(radius + 1.2 - std::hypot(x + 0.5 - c, y - c) + 0.5);
    const double v = (y + 0.5) / size;
    Rgb face = mix(top, bottom, smoothstep(0.1, 0.95, v));
    // Begins 5 pixels from the centre and is full at 6, darkening the knob's edge.
    const double rim = clamp01(d - (radius - 1.2));
    face = mix(face, Rgb::grey(0.12), rim * 0.8);
    const double a = cover + shadow * (1 - cover);
    if (a <= 0) return Rgba{{0, 0, 0}, 0};
    // The shadow is black and adds no colour, so the face is scaled by its share of the total
    // alpha. The return above keeps a zero alpha out of this division.
    return Rgba{face * (cover / a), a};
  });
  return r;
}

// A round stepper button with a plus or minus glyph.
Raster stepButton(bool plus, bool pressed) {
  const int size = 20;
  const Rgb glyph = pressed ? kAccent : Rgb::grey(0.72);
  const Rgb faceTop = pressed ? Rgb::grey(0.10) : Rgb::grey(0.22);
  const Rgb faceBottom = pressed ? Rgb::grey(0.16) : Rgb::grey(0.14);
  Raster r = roundedBox(16, 16, 8, Rgb::grey(0.06), 1, verticalRamp(faceTop, faceBottom));
  Raster out(size, size);
  out.fill([&](int x, int y) {
    // Centres the 16-pixel face in the 20-pixel image with a clear margin of 2.
    const int sx = x - 2, sy = y - 2;
    Rgba p = (sx >= 0 && sy >= 0 && sx < 16 && sy < 16) ? r.at(sx, sy) : Rgba{{0, 0, 0}, 0};
    const double px = x + 0.5 - size / 2.0, py = y + 0.5 - size / 2.0;
    // The centre falls between two pixels, so the bar covers the rows at -0.5 and 0.5 with 0.9
    // each and leaves the next rows empty.
    const double bar = clamp01(4.5 - std::abs(px) + 0.5) * clamp01(0.9 - std::abs(py) + 0.5);
    const double stem =
        plus ? clamp01(0.9 - std::abs(px) + 0.5) * clamp01(4.5 - std::abs(py) + 0.5) : 0.0;
    const double ink = std::max(bar, stem);
    // Alpha is left as it was; the glyph reaches at most 5 pixels from the centre, well inside the
    // face of radius 8.
    p.rgb = mix(p.rgb, glyph, ink);
    return p;
  });
  return out;
}

ThreeParts sliderInput() {
  return sliceBar(
      roundedBox(24, 18, 4, Rgb::grey(0.05), 1, verticalRamp(Rgb::grey(0.08), Rgb::grey(0.13))), 5);
}

// ---- buttons -----------------------------------------------------------------------------

ThreeParts buttonFace() {
  Raster face = roundedBox(32, 24, 5, Rgb::grey(0.05), 1, [](double v) {
    Rgb c = mix(Rgb::grey(0.33), Rgb::grey(0.19), smoothstep(0, 1, v));
    // At 24 pixels high this holds for rows 0 to 2; row 0 is covered by the border, so two lit
    // rows show.
    if (v < 0.12) c = mix(c, Rgb::grey(0.45), 0.5); // the lit top edge
    return c;
  });
  return sliceBar(face, 6);
}

Raster dropdownArrow() {
  const int w = 8, h = 5;
  Raster r(w, h);
  r.fill([&](int x, int y) {
    const double px = x + 0.5, py = y + 0.5;
    // The half width shrinks from 3.6 in the top row to 0.4 in the bottom one, so the arrow points
    // down.
    const double half = (h - py) / h * (w / 2.0);
    const double cover = clamp01(half - std::abs(px - w / 2.0) + 0.5);
    return Rgba{Rgb::grey(0.85), cover};
  });
  return r;
}

// ---- progress bar ------------------------------------------------------------------------

ThreeParts progressTrack() {
  return sliceBar(
      roundedBox(24, 12, 6, Rgb::grey(0.05), 1, verticalRamp(Rgb::grey(0.09), Rgb::grey(0.17))), 8);
}

// Has the same size, radius and caps as progressTrack, so the pieces of the two bars line up.
ThreeParts progressFill() {
  return sliceBar(roundedBox(24, 12, 6, kAccentDeep, 1,
                             [](double v) {
                               Rgb c = mix(mix(kAccent, Rgb::grey(1), 0.25), kAccentDeep,
                                           smoothstep(0, 1, v));
                               return v < 0.2 ? mix(c, Rgb::grey(1), 0.2) : c;
                             }),
                  8);
}

ResourceJob threePartJob(std::string prefix, std::string suffix,
                         std::function<ThreeParts()> paint) {
  // The lambda copies the names and the paint function, so the job stays valid after this call
  // returns.
  return {prefix + "_*" + suffix,
          [=](const ResourceWriter& w) { return writeThreeParts(w, prefix, suffix, paint()); }};
}

ResourceJob singleJob(std::string name, std::function<Raster()> paint) {
  // The job's label is the bare name; ".png" is added when the file is written.
  return {name, [=](const ResourceWriter& w) { return w.write(name + ".png", paint(), true); }};
}

} // namespace

void KitArt::appendControlArt(std::vector<ResourceJob>& jobs) {
  jobs.push_back(threePartJob("adjuster_bar", "", [] { return sliderTrack(false); }));
  // Here "_on" belongs to the prefix, so the files are named like "adjuster_bar_on_left.png",
  // unlike the progress fill, whose suffix comes last.
  jobs.push_back(threePartJob("adjuster_bar_on", "", [] { return sliderTrack(true); }));
  jobs.push_back(singleJob("adjuster_tumb", [] { return sliderKnob(false); }));
  jobs.push_back(singleJob("adjuster_tumb_on", [] { return sliderKnob(true); }));
  jobs.push_back(singleJob("minus", [] { return stepButton(false, false); }));
  jobs.push_back(singleJob("minus_on", [] { return stepButton(false, true); }));
  jobs.push_back(singleJob("plus", [] { return stepButton(true, false); }));
  jobs.push_back(singleJob("plus_on", [] { return stepButton(true, true); }));
  jobs.push_back(threePartJob("slider_input", "", sliderInput));
  jobs.push_back(threePartJob("button", "", buttonFace));
  jobs.push_back(singleJob("dropdown_arrow", dropdownArrow));
  jobs.push_back(threePartJob("progress", "", progressTrack));
  jobs.push_back(threePartJob("progress", "_fill", progressFill));
}
