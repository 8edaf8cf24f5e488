/*
 * Paints the drawing toolbar's icons and brush swatches and the canvas cursors from formulas, and
 * writes the kernel texts. Shape helpers answer how much of a pixel they cover, the glyph
 * functions join those coverages with over, and the Raster functions turn the result into colour
 * and alpha. Painters sample at pixel centres, ix + 0.5 and iy + 0.5, which the half-pixel terms
 * in the helpers count on. appendCanvasArt just queues jobs: painting and writing happen when a
 * job is run with a ResourceWriter.
 */
#include "KitArt.h"

#include "ArtMath.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>

// ---- drawing toolbar and target cursor ---------------------------------------------------
// Icon buttons on graphite faces (amber when on), brush-dab preset swatches, the preview
// well and the clone target cursor.
namespace toolbar_art {
namespace {

const Rgb kAmber = Rgb::bytes(232, 164, 62);
const Rgb kAmberDeep = Rgb::bytes(150, 92, 26);

// Coverage of a disc at a pixel centre (half a pixel of anti-aliasing).
double disc(double px, double py, double cx, double cy, double r) {
  // A radius of 10 gives full coverage up to 9.5 from the centre, half at 10 and none from 10.5.
  return clamp01(r + 0.5 - std::hypot(px - cx, py - cy));
}

// The band is centred on r, half of its width on either side: r 10 and width 1.6 give full
// coverage from 9.7 to 10.3, fading out at 8.7 and 11.3.
double ring(double px, double py, double cx, double cy, double r, double width) {
  return clamp01(width / 2 + 0.5 - std::abs(std::hypot(px - cx, py - cy) - r));
}

double segment(double px, double py, double ax, double ay, double bx, double by, double width) {
  const double dx = bx - ax, dy = by - ay;
  // Projects the point onto the line and clamps to the two ends, which makes the ends round and
  // lets the stroke run half its width past them. The ends must differ, or this divides zero by
  // zero.
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return clamp01(width / 2 + 0.5 - std::hypot(px - ax - t * dx, py - ay - t * dy));
}

double roundedBoxCover(double px, double py, double w, double h, double radius, double inset) {
  // Distance is measured from the nearest point of a core rectangle that lies inset plus radius
  // inside the box, which rounds the corners. Twice that sum must not exceed w or h, because
  // std::clamp needs its low bound no greater than its high one.
  const double cx = std::clamp(px, inset + radius, w - inset - radius);
  const double cy = std::clamp(py, inset + radius, h - inset - radius);
  return clamp01(radius + 0.5 - std::hypot(px - cx, py - cy));
}

// Joins two coverages as if one were laid on the other: 0.5 and 0.5 give 0.75. The result stays
// within 0 to 1 when both inputs do, and the order does not matter.
double over(double a, double b) {
  return a + b - a * b;
}

// Glyphs drawn in a 34 × 34 box, y down; each answers the coverage at a pixel centre.
using Glyph = std::function<double(double x, double y)>;

double paintGlyph(double x, double y) {
  const double handle = segment(x, y, 25, 8, 16.5, 16.5, 3.4);
  const double ferrule = segment(x, y, 16.5, 16.5, 14.5, 18.5, 5);
  // The disc, cut off above y 17, and the stroke are added plainly, so the tip can exceed 1 where
  // they overlap; the min in the return brings the total back into range.
  const double tip =
      disc(x, y, 11.5, 22, 4.2) * (y > 17 ? 1 : 0.0) + segment(x, y, 13.5, 19.5, 8, 26, 2.2);
  return std::min(1.0, over(over(handle, ferrule), tip));
}

double eraseGlyph(double x, double y) {
  // A stroke 11 wide minus the same stroke 7.6 wide leaves an outline 1.7 thick; the next stroke
  // fills its lower left part.
  const double outline =
      clamp01(segment(x, y, 11, 23, 23, 11, 11) - segment(x, y, 11, 23, 23, 11, 7.6));
  const double filled = segment(x, y, 12, 22, 16.5, 17.5, 7.6);
  const double floor = segment(x, y, 15, 27, 27, 27, 1.4);
  return over(over(outline, filled), floor);
}

double handGlyph(double x, double y) {
  double c = 0;
  // The x of a finger and the y of its tip. The strokes run down to y 20, inside the palm that
  // starts at y 17, so no gap shows between them.
  const double fingers[4][2] = {{12.5, 11}, {16, 8.5}, {19.5, 9}, {23, 12}};
  for (const auto& f : fingers)
    c = over(c, segment(x, y, f[0], f[1], f[0], 20, 3.2));
  c = over(c, segment(x, y, 8.5, 17, 12, 22.5, 3.2));
  // Subtracting the corner moves the box, so the palm covers x 10.9 to 24.9 and y 17 to 28.
  c = over(c, roundedBoxCover(x - 10.9, y - 17, 14, 11, 4.5, 0));
  return c;
}

double eyeGlyph(double x, double y) {
  // Equals 1 on an ellipse with half axes 11 and 6.5. The line is a fixed tolerance around that
  // value, so it comes out thicker at the left and right corners than at the top and bottom.
  const double e = std::hypot((x - 17) / 11.0, (y - 17) / 6.5);
  const double almond = clamp01((0.09 - std::abs(e - 1)) * 11);
  return over(almond, disc(x, y, 17, 17, 3.6));
}

double invertGlyph(double x, double y) {
  const double outline = ring(x, y, 17, 17, 9, 1.8);
  // The second factor cuts the disc at the middle: a pixel centre at 16.5 is kept whole and one at
  // 17.5 is dropped.
  const double half = disc(x, y, 17, 17, 9) * clamp01(17.5 - x);
  return over(outline, half);
}

double clearGlyph(double x, double y) {
  return over(segment(x, y, 11, 11, 23, 23, 2.8), segment(x, y, 23, 11, 11, 23, 2.8));
}

double recentGlyph(double x, double y) {
  // With y running down, negative angles lie above the centre: straight up is about -1.57 and left
  // is about 3.14 either way, so the range -2.6 to -1.5 falls at the upper left.
  const double angle = std::atan2(y - 17, x - 17);
  // An open circle with its gap at the upper left, and an arrow head on the gap's end.
  const double arc = ring(x, y, 17, 17, 8.5, 2.4) * (angle > -2.6 && angle < -1.5 ? 0 : 1);
  const double head =
      over(segment(x, y, 9.5, 10.5, 10.5, 5.5, 2.4), segment(x, y, 9.5, 10.5, 14.5, 11.5, 2.4));
  const double hands = over(segment(x, y, 17, 17, 17, 12, 2), segment(x, y, 17, 17, 20.5, 19, 2));
  return over(over(arc, head), hands);
}

Raster iconButton(const Glyph& glyph, bool on) {
  const int side = 34;
  Raster r(side, side);
  r.fill([&](int ix, int iy) {
    const double x = ix + 0.5, y = iy + 0.5;
    const double outer = roundedBoxCover(x, y, side, side, 6, 1);
    // Inset by one more pixel than the outer box, so a one-pixel border is left between them; the
    // outer box also serves as the alpha.
    const double inner = roundedBoxCover(x, y, side, side, 5, 2);
    const double v = y / side;
    const Rgb face = on ? mix(mix(kAmber, Rgb::grey(0.25), 0.35), kAmberDeep, v)
                        : mix(Rgb::grey(0.27), Rgb::grey(0.17), v);
    const Rgb border = on ? mix(kAmber, Rgb::grey(0.1), 0.5) : Rgb::grey(0.07);
    Rgb colour = mix(border, face, inner);
    // Row 2 is the first row inside the border. The test on inner keeps the highlight off the
    // rounded corners.
    if (iy == 2 && inner > 0.5) colour = mix(colour, Rgb::grey(1), on ? 0.25 : 0.08);
    const double ink = glyph(x, y);
    colour = mix(colour, on ? Rgb::grey(1) : Rgb::grey(0.84), ink);
    return Rgba{colour, outer};
  });
  return r;
}

// A round swatch with a soft dab of the preset's size, hardness and opacity.
Raster presetSwatch(double size, double softness, double opacity) {
  const int side = 22;
  Raster r(side, side);
  // Size 35 gives a radius of 8.5 and size 10 gives about 3.9, so the dab stays within the
  // 22-pixel well.
  const double radius = 2.0 + size / 35.0 * 6.5;
  // Dividing by 110 leaves a small solid core even at softness 100: a radius of 8.5 keeps about
  // 0.8. At softness 4 the core is about 8.2, nearly the whole dab.
  const double hard = radius * (1 - softness / 110.0);
  r.fill([&](int ix, int iy) {
    const double x = ix + 0.5, y = iy + 0.5;
    const double well = roundedBoxCover(x, y, side, side, 5, 0.5);
    const double d = std::hypot(x - 11, y - 11);
    const double dab = d <= hard ? 1.0 : clamp01(1 - smoothstep(hard, radius + 0.5, d));
    Rgb colour = mix(Rgb::grey(0.12), Rgb::grey(0.09), y / side);
    colour = mix(colour, Rgb::grey(0.93), dab * opacity);
    const double rim =
        roundedBoxCover(x, y, side, side, 5, 0.5) - roundedBoxCover(x, y, side, side, 4, 1.5);
    colour = mix(colour, Rgb::grey(0.04), clamp01(rim));
    return Rgba{colour, well};
  });
  return r;
}

// Shares the side and outer box of presetSwatch, so it lines up when drawn over a swatch. The
// inner box is 1.8 pixels further in, which leaves an amber band with a clear middle.
Raster presetRing() {
  const int side = 22;
  Raster r(side, side);
  r.fill([&](int ix, int iy) {
    const double x = ix + 0.5, y = iy + 0.5;
    const double band =
        roundedBoxCover(x, y, side, side, 5, 0.5) - roundedBoxCover(x, y, side, side, 4, 2.3);
    return Rgba{kAmber, clamp01(band)};
  });
  return r;
}

Raster previewWell() {
  const int side = 52;
  Raster r(side, side);
  r.fill([&](int ix, int iy) {
    const double x = ix + 0.5, y = iy + 0.5;
    const double outer = roundedBoxCover(x, y, side, side, 7, 0.5);
    const double inner = roundedBoxCover(x, y, side, side, 6, 1.5);
    Rgb face = mix(Rgb::grey(0.06), Rgb::grey(0.11), y / side);
    // Darkens the top like a cast shadow, from half black at y 1.5 to nothing at y 5.5.
    face = mix(face, Rgb::grey(0.0), clamp01(1 - (y - 1.5) / 4) * 0.5);
    // A dark upper rim and a light lower one make the well look sunken.
    const Rgb rim = iy > side / 2 ? Rgb::grey(0.3) : Rgb::grey(0.03);
    return Rgba{mix(rim, face, inner), outer};
  });
  return r;
}

Raster cloneTargetCursor() {
  const int side = 31;
  Raster r(side, side);
  r.fill([&](int ix, int iy) {
    // The odd side puts the centre, 15.5, exactly on the middle of pixel 15, so the cursor has a
    // true middle pixel.
    const double x = ix + 0.5, y = iy + 0.5, c = side / 2.0;
    double white = ring(x, y, c, c, 10, 1.6);
    white = over(white, segment(x, y, c, 1.5, c, 8, 1.6));
    white = over(white, segment(x, y, c, side - 1.5, c, side - 8, 1.6));
    white = over(white, segment(x, y, 1.5, c, 8, c, 1.6));
    white = over(white, segment(x, y, side - 1.5, c, side - 8, c, 1.6));
    white = over(white, disc(x, y, c, c, 1.3));
    // The same shapes 2 pixels wider, which leaves a dark rim of about one pixel around the white
    // so that the cursor shows on light and dark photos.
    double dark = ring(x, y, c, c, 10, 3.6);
    dark = over(dark, segment(x, y, c, 0.5, c, 9, 3.6));
    dark = over(dark, segment(x, y, c, side - 0.5, c, side - 9, 3.6));
    dark = over(dark, segment(x, y, 0.5, c, 9, c, 3.6));
    dark = over(dark, segment(x, y, side - 0.5, c, side - 9, c, 3.6));
    dark = over(dark, disc(x, y, c, c, 2.4));
    const double alpha = over(white, dark * 0.75);
    // The colour is stored without alpha multiplied in, so white is divided by the total: white
    // 0.5 over full dark gives alpha 0.875 and a grey of about 0.57. With alpha 0 there is nothing
    // to divide by.
    return Rgba{alpha > 0 ? mix(Rgb::grey(0), Rgb::grey(1), white / alpha) : Rgb::grey(0), alpha};
  });
  return r;
}

// The photo canvas's centre-placing target (hot spot at the middle of 39 x 39).
Raster canvasTargetCursor() {
  const int side = 39;
  Raster r(side, side);
  r.fill([&](int ix, int iy) {
    const double x = ix + 0.5, y = iy + 0.5, c = side / 2.0;
    double white = ring(x, y, c, c, 11, 1.4);
    // One pass draws the top and left arms, the other the bottom and right. An arm crosses the
    // ring and stops 5 pixels short of the centre, leaving space around the dot.
    for (double end : {2.0, side - 2.0}) {
      white = over(white, segment(x, y, c, end, c, c + (end < c ? -5 : 5), 1.4));
      white = over(white, segment(x, y, end, c, c + (end < c ? -5 : 5), c, 1.4));
    }
    white = over(white, disc(x, y, c, c, 1.2));
    double dark = ring(x, y, c, c, 11, 3.4);
    for (double end : {1.0, side - 1.0}) {
      dark = over(dark, segment(x, y, c, end, c, c + (end < c ? -4 : 4), 3.4));
      dark = over(dark, segment(x, y, end, c, c + (end < c ? -4 : 4), c, 3.4));
    }
    dark = over(dark, disc(x, y, c, c, 2.2));
    const double alpha = over(white, dark * 0.75);
    return Rgba{alpha > 0 ? mix(Rgb::grey(0), Rgb::grey(1), white / alpha) : Rgb::grey(0), alpha};
  });
  return r;
}

// A diagonal double arrow, 17 x 17 with the hot spot in the middle; `rising` runs from the
// bottom left to the top right.
Raster cropResizeCursor(bool rising) {
  const int side = 17;
  Raster r(side, side);
  r.fill([&](int ix, int iy) {
    // Both cursors use the same falling diagonal; flipping y turns it into the rising one.
    const double x = ix + 0.5, y = rising ? side - (iy + 0.5) : iy + 0.5;
    auto arrow = [&](double width) {
      double cover = segment(x, y, 3, 3, side - 3, side - 3, width);
      for (double tip : {2.5, side - 2.5}) {
        // The head's two strokes run from the tip back towards the middle, so the sign depends on
        // which end the tip is at.
        const double back = tip < side / 2.0 ? 4.5 : -4.5;
        cover = over(cover, segment(x, y, tip, tip, tip + back, tip, width));
        cover = over(cover, segment(x, y, tip, tip, tip, tip + back, width));
      }
      return cover;
    };
    const double white = arrow(1.4);
    const double alpha = over(white, arrow(3.2) * 0.8);
    return Rgba{alpha > 0 ? mix(Rgb::grey(0), Rgb::grey(1), white / alpha) : Rgb::grey(0), alpha};
  });
  return r;
}

// The name is the file name without "_on" and ".png". A plain function pointer lets the table be
// constexpr and still converts to the Glyph that iconButton takes.
struct IconArt {
  const char* name;
  double (*glyph)(double, double);
};

constexpr IconArt kIcons[] = {{"drawing_paint", paintGlyph},       {"drawing_erase", eraseGlyph},
                              {"drawing_hand", handGlyph},         {"drawing_show_mask", eyeGlyph},
                              {"drawing_invert", invertGlyph},     {"drawing_clear", clearGlyph},
                              {"drawing_recent_mask", recentGlyph}};

// Size, softness and opacity of the twelve brush presets, as the toolbar sets them.
constexpr double kPresets[12][3] = {
    {35, 4, 1.0}, {35, 90, 0.8},  {22, 90, 0.75}, {35, 5, 0.42}, {35, 100, 0.4},  {24, 100, 0.4},
    {16, 4, 1.0}, {13, 90, 0.82}, {10, 90, 0.5},  {17, 5, 0.45}, {15, 100, 0.36}, {10, 100, 0.3}};

bool writeToolbarIcons(const ResourceWriter& w) {
  bool ok = true;
  for (const IconArt& icon : kIcons) {
    // The write stands before ok in the &&, so a failed icon is remembered but the remaining ones
    // are still written.
    ok = w.write(std::string(icon.name) + ".png", iconButton(icon.glyph, false), true) && ok;
    ok = w.write(std::string(icon.name) + "_on.png", iconButton(icon.glyph, true), true) && ok;
  }
  return ok;
}

bool writePresetSwatches(const ResourceWriter& w) {
  bool ok = true;
  // The count must match the rows of kPresets, and the index becomes the number in the file name.
  for (int i = 0; i < 12; ++i)
    ok = w.write("drawing_preset_" + std::to_string(i) + ".png",
                 presetSwatch(kPresets[i][0], kPresets[i][1], kPresets[i][2]), true) &&
         ok;
  return w.write("drawing_preset_ring.png", presetRing(), true) && ok;
}

} // namespace
} // namespace toolbar_art

// ---- mask painter kernels ----------------------------------------------------------------
// The ".cifilter" texts that select the brush and mask kernels the canvas registers.
namespace mask_kernels {
namespace {

struct KernelText {
  const char* name;
  const char* text;
};

constexpr KernelText kKernels[] = {
    {"RadialBrush", "kernel vec4 radialBrush(sampler white, vec2 center, vec4 color0, vec4 color1,\n"
                    "                        float radius0, float radius1, float opacity,\n"
                    "                        float softness)\n{\n}\n"},
    {"ComposeTwoMasks", "kernel vec4 composeTwoMasks(sampler first, sampler second)\n{\n}\n"},
    {"EraseFilter", "kernel vec4 eraseFilter(sampler dab, sampler mask)\n{\n}\n"},
    {"SetAlpha", "kernel vec4 setAlpha(sampler image, float alpha)\n{\n}\n"}};

bool writeKernelTexts(const ResourceWriter& w) {
  bool ok = true;
  for (const KernelText& kernel : kKernels) {
    // Binary mode keeps the line ends as a single newline on every platform.
    std::ofstream out(w.folder() + "/" + kernel.name + ".cifilter", std::ios::binary);
    out << kernel.text;
    // Closed before the test, because buffered text may fail to reach the disk only at this point.
    // A file that could not be opened fails the same test.
    out.close();
    ok = bool(out) && ok;
  }
  return ok;
}

} // namespace
} // namespace mask_kernels

// The first string of a job is a label and may stand for several files, as "drawing_<icon>[_on]"
// does; the real names are formed in the writers.
void KitArt::appendCanvasArt(std::vector<ResourceJob>& jobs) {
  // drawing toolbar and target cursor
  jobs.push_back({"drawing_<icon>[_on]", toolbar_art::writeToolbarIcons});
  jobs.push_back({"drawing_preset_*", toolbar_art::writePresetSwatches});
  jobs.push_back({"drawing_preview_well.png", [](const ResourceWriter& w) {
                    return w.write("drawing_preview_well.png", toolbar_art::previewWell(), true);
                  }});
  jobs.push_back({"clone_target_cursor.png", [](const ResourceWriter& w) {
                    return w.write("clone_target_cursor.png", toolbar_art::cloneTargetCursor(),
                                   true);
                  }});
  // photo canvas cursors
  jobs.push_back({"target_cursor.png", [](const ResourceWriter& w) {
                    return w.write("target_cursor.png", toolbar_art::canvasTargetCursor(), true);
                  }});
  // The file ending in l gets the rising arrow, bottom left to top right, and the one ending in r
  // the falling arrow.
  jobs.push_back({"crop_resize_cursor_l.png", [](const ResourceWriter& w) {
                    return w.write("crop_resize_cursor_l.png", toolbar_art::cropResizeCursor(true),
                                   true);
                  }});
  jobs.push_back({"crop_resize_cursor_r.png", [](const ResourceWriter& w) {
                    return w.write("crop_resize_cursor_r.png", toolbar_art::cropResizeCursor(false),
                                   true);
                  }});
  // mask painter kernels
  jobs.push_back({"<mask kernel>.cifilter", mask_kernels::writeKernelTexts});
}
