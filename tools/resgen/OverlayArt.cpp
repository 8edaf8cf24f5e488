/*
 * Computes every overlay picture from formulas, pixel by pixel. Each factory prepares its noise,
 * discs or scratches once, from fixed seeds, and returns a painter that holds copies of them and
 * maps a spot and its pixel coordinates to a colour. Painters keep no changing state, so a pixel's
 * colour doesn't depend on the order of painting. A table built on first use ties stems to
 * painters; stems() lists its keys and paint() runs one painter over the whole raster.
 */
#include "OverlayArt.h"

#include "ArtMath.h"
#include "Noise.h"
#include "Random.h"

#include <functional>
#include <map>

namespace {

using Painter = std::function<Rgb(const Spot& s, int x, int y)>;

// A slow, soft unevenness of about ±amount, so broad gradients don't band.
double drift(const Noise& noise, const Spot& s, double amount) {
  // The noise lies in 0..1, so 0.75 with amount 0.02 gives +0.01. Scaling u by the aspect keeps
  // the cells square: at 4:3 the first octave has 4 cells across and 3 down.
  return (noise.fbm(s.u * 3 * s.aspect, s.v * 3, 3) - 0.5) * 2 * amount;
}

// ---- overlay and soft-light pictures: mid-grey is neutral -------------------------------------

Painter crossProcess(Rgb from, Rgb to, double dirU, double dirV, uint32_t seed) {
  const Noise noise(seed);
  // Capturing by value is essential here and in the other factories: the painter outlives the
  // factory's locals and parameters, so references would dangle.
  return [=](const Spot& s, int, int) {
    // The centre always gives 0.5. Direction (0, 1) makes t equal to v, while (0.7, 0.7) gives
    // -0.2 at the corner (0, 0), which clamps to 0 and leaves a small flat area there.
    const double t = clamp01((s.u - 0.5) * dirU + (s.v - 0.5) * dirV + 0.5);
    return mix(from, to, smoothstep(0, 1, t)) + Rgb::grey(drift(noise, s, 0.025));
  };
}

Painter crossProcessRadial(Rgb centre, Rgb edge, uint32_t seed) {
  const Noise noise(seed);
  return [=](const Spot& s, int, int) {
    return mix(centre, edge, smoothstep(0.1, 1.0, s.radial())) + Rgb::grey(drift(noise, s, 0.025));
  };
}

Painter crossProcessFlare() {
  const Noise noise(75);
  return [=](const Spot& s, int, int) {
    // t falls to 0 towards u = 1, v = 0, so the warm colour lies in the same corner as the glow
    // added below.
    const double t = clamp01((s.u - 0.5) * -0.7 + (s.v - 0.5) * 0.9 + 0.5);
    Rgb c = mix(Rgb{0.62, 0.60, 0.40}, Rgb{0.44, 0.51, 0.59}, t);
    c = c + Rgb{0.16, 0.12, 0.04} * gaussian(s.distanceTo(0.88, 0.08), 0.35);
    return c + Rgb::grey(drift(noise, s, 0.02));
  };
}

struct Disc {
  double u, v, radius, strength;
  Rgb tint;
};

std::vector<Disc> scatterDiscs(uint64_t seed, int count, double minRadius, double maxRadius,
                               double minStrength, double maxStrength) {
  Random random(seed);
  std::vector<Disc> discs;
  for (int i = 0; i < count; ++i) {
    Disc d;
    // Each draw advances the one generator, so adding, removing or moving a draw changes all the
    // discs after it.
    d.u = random.uniform();
    d.v = random.uniform();
    d.radius = random.range(minRadius, maxRadius);
    d.strength = random.range(minStrength, maxStrength);
    d.tint = hsl(random.uniform(), random.range(0.3, 0.8), 0.6);
    discs.push_back(d);
  }
  return discs;
}

Painter bubbles() {
  const auto discs = scatterDiscs(15, 70, 0.015, 0.11, 0.12, 0.32);
  const Noise noise(16);
  return [=](const Spot& s, int, int) {
    Rgb c{0.48, 0.50, 0.52};
    for (const Disc& d : discs) {
      const double dist = s.distanceTo(d.u, d.v);
      // The body ends at the radius, and at 1.2 radii the rim is almost four of its widths away,
      // so skipping the disc leaves no visible edge.
      if (dist > d.radius * 1.2) continue;
      const double body = smoothstep(d.radius, d.radius * 0.9, dist) * 0.55;
      const double rim = gaussian(dist - d.radius * 0.93, d.radius * 0.07);
      c = c + (d.tint - Rgb::grey(0.3)) * (d.strength * (body + rim));
    }
    c = c - Rgb::grey(0.07 * smoothstep(0.5, 1.0, s.radial()));
    return c + Rgb::grey(drift(noise, s, 0.02));
  };
}

Painter graduatedLandscape() {
  const Noise noise(17);
  return [=](const Spot& s, int, int) {
    const Rgb sky{0.64, 0.55, 0.42}, middle = Rgb::grey(0.5), ground{0.43, 0.50, 0.40};
    // Both ramps give exactly `middle` at v = 0.45, so the halves join without a step; changing
    // the split means changing it in all three places.
    Rgb c = s.v < 0.45 ? mix(sky, middle, smoothstep(0, 0.45, s.v))
                       : mix(middle, ground, smoothstep(0.45, 1, s.v));
    c = c + Rgb{0.10, 0.07, 0.01} * gaussian(s.distanceTo(0.72, 0.22), 0.3);
    return c + Rgb::grey(drift(noise, s, 0.02));
  };
}

Painter rainbowBands() {
  const Noise noise(101);
  return [=](const Spot& s, int, int) {
    // The hue runs through 0.9 of a turn across the width, and the sine bends the bands so that
    // they aren't straight columns.
    const double hue = s.u * 0.9 + 0.08 * std::sin(s.v * 3.0 + s.u * 2.0);
    return hsl(hue, 0.55, 0.5 + 0.05 * std::sin(s.v * kPi)) + Rgb::grey(drift(noise, s, 0.02));
  };
}

Painter rainbowRings() {
  const Noise noise(102);
  return [=](const Spot& s, int, int) {
    const double d = s.distanceTo(0.35, 0.4);
    const double angle = std::atan2(s.v - 0.4, (s.u - 0.35) * s.aspect);
    const double hue = d * 1.1 + angle / (2 * kPi); // a whole turn of hue per turn: no seam
    return hsl(hue, 0.6, 0.5) + Rgb::grey(drift(noise, s, 0.03));
  };
}

Painter colourExplosion() {
  const Noise noise(103);
  return [=](const Spot& s, int, int) {
    // Offsets are measured in units of the picture's height on both axes, so the glow is round and
    // the rays are evenly spread.
    const double dx = (s.u - 0.5) * s.aspect, dy = s.v - 0.5;
    const double d = std::sqrt(dx * dx + dy * dy);
    const double turn = std::atan2(dy, dx) / (2 * kPi) + 0.5;
    // atan2 jumps where `turn` passes from 1 to 0. The noise wraps after its 24 cells and the sine
    // below makes 11 whole cycles, so both meet there; a fractional count would show a seam.
    const double wobble = noise.value(turn * 24, 0.5, 24) * 2.0;
    const double ray = std::pow(0.5 + 0.5 * std::sin(turn * 2 * kPi * 11 + wobble), 3.0);
    const Rgb colour = hsl(turn + d * 0.4, 0.85, 0.55);
    // Rays fade outwards: in a corner d is about 0.83, so even a full ray gets only 0.27 of its
    // colour over the neutral grey.
    Rgb c = mix(Rgb::grey(0.5), colour, clamp01(ray * (1.1 - d)));
    return c + Rgb{0.25, 0.22, 0.15} * gaussian(d, 0.12);
  };
}

Painter sunlightSpots() {
  Random random(104);
  struct Glow {
    double u, v, radius, strength;
    Rgb colour;
  };
  std::vector<Glow> glows;
  for (int i = 0; i < 26; ++i) {
    const bool warm = random.uniform() < 0.7;
    const double hue = warm ? random.range(0.07, 0.15) : random.range(0.85, 1.0);
    // Braced initialisers are evaluated left to right, so the order of the random draws is fixed;
    // an ordinary argument list wouldn't promise that.
    glows.push_back({random.uniform(), random.uniform(), random.range(0.04, 0.22),
                     random.range(0.35, 0.8), hsl(hue, 0.8, 0.78)});
  }
  // These larger glows are darker than mid-grey, so the painter's subtraction of 0.5 turns them
  // into shadows: red at strength 0.5 changes by (0.32 - 0.5) * 0.5 = -0.09.
  for (int i = 0; i < 5; ++i)
    glows.push_back({random.uniform(), random.uniform(), random.range(0.2, 0.35),
                     random.range(0.3, 0.5), Rgb{0.32, 0.30, 0.36}});
  return [=](const Spot& s, int, int) {
    Rgb c = Rgb::grey(0.5);
    for (const Glow& g : glows)
      c = c +
          (g.colour - Rgb::grey(0.5)) * (g.strength * gaussian(s.distanceTo(g.u, g.v), g.radius));
    return c;
  };
}

Painter overburn() {
  const Noise red(105), green(106), blue(107), burn(108), grain(109);
  return [=](const Spot& s, int x, int y) {
    const double fx = s.u * 4 * s.aspect, fy = s.v * 4;
    // Independent noise for each channel, up to 0.15 either way, makes the patches differ in
    // colour and not just in brightness.
    Rgb c{0.5 + (red.fbm(fx, fy, 3) - 0.5) * 0.3, 0.5 + (green.fbm(fx, fy, 3) - 0.5) * 0.3,
          0.5 + (blue.fbm(fx, fy, 3) - 0.5) * 0.3};
    // Halving the coordinates doubles the size of the burnt patches, and the threshold leaves
    // areas with noise below 0.58 untouched.
    c = c + Rgb{0.22, 0.16, 0.08} * smoothstep(0.58, 0.75, burn.fbm(fx * 0.5, fy * 0.5, 3));
    // Grain uses pixel coordinates to stay at pixel scale: one value per pixel, plus softer noise
    // with cells two pixels wide.
    return c + Rgb::grey((hash01(x, y, 110) - 0.5) * 0.08 +
                         (grain.value(x * 0.5, y * 0.5) - 0.5) * 0.05);
  };
}

// ---- multiplied pictures: white is neutral ------------------------------------------------------

Painter marine() {
  return [=](const Spot& s, int, int) {
    Rgb c = mix(Rgb{0.80, 0.93, 1.0}, Rgb{0.62, 0.84, 0.90}, s.v);
    // Each sine is bent by the other axis, so the product forms a wavering net of light and dark
    // between -1 and 1 instead of a regular grid.
    const double caustic =
        std::sin(s.u * 40 + std::sin(s.v * 25) * 2) * std::sin(s.v * 35 + std::sin(s.u * 20) * 2);
    c = c + Rgb::grey(0.04 * caustic);
    return c * (1 - 0.25 * smoothstep(0.45, 1.0, s.radial()));
  };
}

struct Scratch {
  double u, width, strength;
};

// Widths are fractions of the picture's width, about 0.6 to 1.8 pixels at 1024. Negative strengths
// darken and positive ones lighten.
std::vector<Scratch> scratches(uint64_t seed, int count) {
  Random random(seed);
  std::vector<Scratch> out;
  for (int i = 0; i < count; ++i)
    out.push_back({random.uniform(), random.range(0.0006, 0.0018), random.range(-0.1, 0.08)});
  return out;
}

double scratchShade(const std::vector<Scratch>& lines, const Noise& breaks, const Spot& s) {
  double shade = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Scratch& l = lines[i];
    // A scratch runs down the picture and sways by about 4 pixels; its index shifts the phase so
    // that neighbours don't sway in step.
    const double d = std::abs(s.u - l.u - 0.004 * std::sin(s.v * 7 + double(i)));
    if (d > l.width * 3) continue;
    // Each scratch reads its own column of the noise along v and vanishes where that falls below
    // 0.45, which breaks the line into pieces.
    const double visible = smoothstep(0.45, 0.6, breaks.value(double(i) * 7.3, s.v * 9));
    shade += l.strength * gaussian(d, l.width) * visible;
  }
  return shade;
}

// Uses the four seeds from `seed` to `seed + 3`, so a caller should keep its other seeds out of
// that range; vintage() uses 85 to 88 and passes 89. With density 0.05 about one cell in twenty
// has a speck.
double specks(const Spot& s, int x, int y, uint32_t seed, double density) {
  // One possible speck per 12-pixel cell, darker in its middle.
  const int cx = x / 12, cy = y / 12;
  if (hash01(cx, cy, seed) > density) return 0;
  const double px = cx * 12 + 12 * hash01(cx, cy, seed + 1),
               py = cy * 12 + 12 * hash01(cx, cy, seed + 2);
  const double radius = 0.6 + 1.8 * hash01(cx, cy, seed + 3);
  const double d = std::hypot(x + 0.5 - px, y + 0.5 - py);
  return smoothstep(radius + 0.8, radius - 0.4, d);
}

Painter vintage() {
  const Noise grain(85), stains(86), breaks(87);
  const auto lines = scratches(88, 14);
  return [=](const Spot& s, int x, int y) {
    const double e = smoothstep(0.25, 1.05, s.radial());
    // The exponent holds back the browning: halfway, e = 0.5 becomes about 0.41, so the middle
    // stays paler for longer.
    Rgb c = mix(Rgb{0.96, 0.90, 0.76}, Rgb{0.70, 0.56, 0.38}, std::pow(e, 1.3));
    c = c * (0.94 + 0.06 * stains.fbm(s.u * 5 * s.aspect, s.v * 5, 4));
    c = c + Rgb::grey((grain.value(x * 0.7, y * 0.7) - 0.5) * 0.04);
    c = c + Rgb::grey(scratchShade(lines, breaks, s)) - Rgb::grey(0.3 * specks(s, x, y, 89, 0.05));
    c.b = std::min(c.b, 0.93); // never near white: the vintage look shows the overlay itself there
    return c;
  };
}

Painter canvas() {
  const Noise stains(106), slub(107);
  return [=](const Spot& s, int x, int y) {
    const double warp = 0.5 + 0.5 * std::sin(2 * kPi * x / 5.0);
    const double weft = 0.5 + 0.5 * std::sin(2 * kPi * y / 5.0);
    // Squares of 5 pixels alternate like a chessboard between the two thread directions, matching
    // the 5-pixel period of the sines; the two sizes must change together.
    const bool over = ((x / 5) + (y / 5)) % 2 == 0;
    const double thread = over ? warp : weft;
    // One hash per column and one per row, so a thread keeps its shade along its whole length.
    // Their sum less 1 lies in -1..1, giving at most 0.02 either way.
    const double unevenness = (hash01(x / 5, 0, 108) + hash01(0, y / 5, 109) - 1) * 0.02;
    Rgb c = Rgb{0.93, 0.87, 0.74} * (0.95 + 0.05 * thread) + Rgb::grey(unevenness);
    c = c * (1 - 0.12 * smoothstep(0.55, 0.8, stains.fbm(s.u * 4 * s.aspect, s.v * 4, 4)));
    // Noise cells are about 33 pixels wide but under 2 high, which draws them out into horizontal
    // streaks.
    c = c * (0.97 + 0.03 * slub.value(x * 0.03, y * 0.6));
    return c * (1 - 0.28 * smoothstep(0.5, 1.05, s.radial()));
  };
}

Painter oldTelevision() {
  return [=](const Spot& s, int x, int y) {
    const double tube = s.boxy(5.0);
    if (tube > 0.97) return Rgb::grey(0.06);
    Rgb c{0.86, 0.95, 0.92};
    if (y % 3 == 2) c = c * 0.78;
    c = c + Rgb::grey((hash01(x, y, 107) - 0.5) * 0.12);
    c = c + Rgb::grey(0.05 * gaussian(s.v - 0.35, 0.05));
    c = c * (1 - 0.4 * smoothstep(0.6, 0.97, tube));
    // The screen has faded to black by 0.97, where the surround's flat 0.06 takes over, so the
    // border shows only a faint step.
    return c * smoothstep(0.97, 0.94, tube);
  };
}

Painter darkVignette(double centre, double inner, double outer, double depth, double power,
                     double squareness) {
  return [=](const Spot& s, int x, int y) {
    // A squareness of 0 selects the round falloff; a positive value is passed on as the parameter
    // of the boxy one.
    const double e = squareness > 0 ? s.boxy(squareness) : s.radial();
    // Noise of half an 8-bit level either way breaks up the visible steps of a smooth grey
    // gradient.
    const double dither = (hash01(x, y, 122) - 0.5) / 255.0;
    return Rgb::grey(centre * (1 - depth * std::pow(smoothstep(inner, outer, e), power)) + dither);
  };
}

Painter posterPaper() {
  const Noise stains(30), grain(31), wear(32);
  return [=](const Spot& s, int x, int y) {
    Rgb c{0.96, 0.93, 0.88};
    c = c * (0.86 + 0.14 * smoothstep(0.3, 0.65, stains.fbm(s.u * 5 * s.aspect, s.v * 5, 5)));
    // Needs a signed distance: the dark fold lies at 0 and the lighter ridge only on its positive
    // side, at 0.004.
    auto crease = [](double d) {
      return -0.12 * gaussian(d, 0.002) + 0.05 * gaussian(d - 0.004, 0.003);
    };
    c = c + Rgb::grey(crease(s.u - 0.5) + crease(s.v - 0.5));
    c = c + Rgb::grey((grain.value(x * 0.8, y * 0.8) - 0.5) * 0.05);
    // The noise moves the threshold by up to 0.075 either way, so the worn border has a ragged
    // outline.
    const double edge = smoothstep(
        0.75, 1.0, s.boxy(4) / std::sqrt(2.0) + 0.15 * (wear.fbm(s.u * 12, s.v * 12, 3) - 0.5));
    return c * (1 - 0.45 * edge);
  };
}

Painter grungeRays() {
  const Noise grime(40), breaks(41);
  const auto lines = scratches(42, 18);
  return [=](const Spot& s, int, int) {
    // The rays start above the picture, where v + 0.25 is always positive. The angle therefore
    // stays between 0 and pi and never meets the jump of atan2, so the factor 46 below needs no
    // whole number of cycles per turn.
    const double angle = std::atan2(s.v + 0.25, (s.u - 0.3) * s.aspect);
    const double ray = 0.5 + 0.5 * std::sin(angle * 46 + 3 * grime.value(angle * 8, 0.3));
    double v = 0.74 + 0.24 * ray * ray;
    v *= 0.82 + 0.18 * smoothstep(0.3, 0.6, grime.fbm(s.u * 6 * s.aspect, s.v * 6, 5));
    v += scratchShade(lines, breaks, s);
    return Rgb::grey(v) * Rgb{1.0, 0.98, 0.95};
  };
}

Painter wall() {
  const Noise pits(50), plaster(51);
  return [=](const Spot& s, int x, int y) {
    constexpr int brickW = 72, brickH = 28, mortar = 3;
    const int row = y / brickH;
    // Odd rows move by half a brick, 36 pixels, and the column is taken after the shift so that
    // each brick keeps a single hashed shade.
    const int shifted = x + (row % 2) * (brickW / 2);
    const int column = shifted / brickW;
    // Mortar takes the first 3 pixels of each brick cell: y = 30 is row 1 with remainder 2, hence
    // mortar.
    const bool inMortar = (y % brickH) < mortar || (shifted % brickW) < mortar;
    double v = inMortar ? 0.74 : 0.84 + 0.14 * hash01(column, row, 52);
    v *= 0.9 + 0.1 * plaster.fbm(x / 90.0, y / 90.0, 4);
    v -= 0.18 * smoothstep(0.68, 0.8, pits.fbm(x / 14.0, y / 14.0, 3));
    return Rgb::grey(v) * Rgb{1.0, 0.99, 0.96};
  };
}

Painter horror() {
  const Noise mottle(60), breaks(61);
  const auto lines = scratches(62, 22);
  return [=](const Spot& s, int x, int y) {
    // Brightness falls from 0.95 in the middle to 0.35 at the rim, before the mottling, scratches
    // and specks change it.
    double v = 0.95 - 0.6 * std::pow(smoothstep(0.2, 1.0, s.radial()), 1.2);
    v *= 0.92 + 0.08 * mottle.fbm(s.u * 6 * s.aspect, s.v * 6, 5);
    v += scratchShade(lines, breaks, s) - 0.35 * specks(s, x, y, 63, 0.06);
    return Rgb::grey(v);
  };
}

// ---- screened pictures: black is neutral
// -----------------------------------------------------------

Painter lightVignette(double inner, double outer, double depth, double power, double squareness) {
  return [=](const Spot& s, int x, int y) {
    const double e = squareness > 0 ? s.boxy(squareness) : s.radial();
    // Unlike in darkVignette, the dither only adds, from 0 to 1/255, because the picture starts at
    // black and has no room below it.
    const double dither = hash01(x, y, 127) / 255.0;
    return Rgb::grey(depth * std::pow(smoothstep(inner, outer, e), power) + dither);
  };
}

Painter lift(Rgb centre, Rgb edges, Rgb leak, double leakU, double leakV, double leakRadius) {
  const Noise noise(70);
  return [=](const Spot& s, int, int) {
    Rgb c = mix(centre, edges, smoothstep(0.2, 1.0, s.radial()));
    c = c + leak * gaussian(s.distanceTo(leakU, leakV), leakRadius);
    // The absolute value makes the unevenness add light only, as a negative drift would fall below
    // the neutral black where the colours are darkest.
    return c + Rgb::grey(std::abs(drift(noise, s, 0.01)));
  };
}

// ---- hard-light pictures: mid-grey with a lomo vignette
// --------------------------------------------

Painter lomo() {
  const Noise noise(80);
  return [=](const Spot& s, int, int) {
    const Rgb centre{0.60, 0.57, 0.47}, corners{0.17, 0.20, 0.29};
    return mix(centre, corners, std::pow(smoothstep(0.25, 1.0, s.radial()), 1.2)) +
           Rgb::grey(drift(noise, s, 0.02));
  };
}

Painter retroOverlay(Rgb left, Rgb middle, Rgb right, double vignette) {
  const Noise noise(90);
  return [=](const Spot& s, int, int) {
    // Three stops across the width; both ramps reach `middle` at u = 0.5, so no line shows there.
    Rgb c = s.u < 0.5 ? mix(left, middle, smoothstep(0, 0.5, s.u))
                      : mix(middle, right, smoothstep(0.5, 1, s.u));
    c = c * (1 - vignette * smoothstep(0.4, 1.0, s.radial()));
    return c + Rgb::grey(drift(noise, s, 0.02));
  };
}

const std::map<std::string, Painter>& painters() {
  // Built once, on the first call, and kept until the program ends, so references and iterators
  // into it stay valid.
  static const std::map<std::string, Painter> table = [] {
    std::map<std::string, Painter> t;
    t["Crosspro-1"] = crossProcess({0.40, 0.50, 0.62}, {0.62, 0.52, 0.36}, 0, 1, 71);
    t["Crosspro-2"] = crossProcess({0.46, 0.60, 0.44}, {0.58, 0.44, 0.56}, 1, 0, 72);
    t["Crosspro-3"] = crossProcessRadial({0.62, 0.50, 0.42}, {0.42, 0.46, 0.60}, 73);
    t["Crosspro-4"] = crossProcess({0.36, 0.55, 0.60}, {0.66, 0.50, 0.34}, 0.7, 0.7, 74);
    t["Crosspro-5"] = crossProcessFlare();
    t["pf_bubble"] = bubbles();
    t["pf_landscape"] = graduatedLandscape();
    t["pf_marine"] = marine();
    t["pf_vintage_2"] = vintage();
    t["pf_render_palette1"] = rainbowBands();
    t["pf_render_palette2"] = rainbowRings();
    t["pf_color_explosion"] = colourExplosion();
    t["pf_color_sunlight_spots"] = sunlightSpots();
    t["pf_overburn_reprint"] = overburn();
    t["pf_ancient_canvas1"] = canvas();
    t["pf_oldtv1"] = oldTelevision();
    t["Vignette1"] = darkVignette(1.0, 0.35, 1.0, 0.55, 1.0, 0);
    t["Vignette2"] = darkVignette(0.91, 0.25, 1.0, 0.6, 1.3, 0);
    t["Vignette3"] = darkVignette(1.0, 0.2, 0.95, 0.85, 1.0, 0);
    t["Vignette4"] = darkVignette(1.0, 0.6, 1.08, 0.75, 1.0, 6);
    t["Vignette5"] = darkVignette(1.0, 0.1, 0.75, 0.9, 0.8, 0);
    // Limits, power and squareness repeat those of Vignette1 to Vignette5 in order, so each white
    // vignette has the shape of its dark twin; the depths are set separately.
    t["VignetteWhite1"] = lightVignette(0.35, 1.0, 0.55, 1.0, 0);
    t["VignetteWhite2"] = lightVignette(0.25, 1.0, 0.75, 1.3, 0);
    t["VignetteWhite3"] = lightVignette(0.2, 0.95, 0.95, 1.0, 0);
    t["VignetteWhite4"] = lightVignette(0.6, 1.08, 0.85, 1.0, 6);
    t["VignetteWhite5"] = lightVignette(0.1, 0.75, 0.9, 0.8, 0);
    t["red_poster_paper"] = posterPaper();
    t["grunge_rays"] = grungeRays();
    t["wall_texture"] = wall();
    t["retro_1_overlayer"] =
        retroOverlay({0.62, 0.46, 0.34}, {0.50, 0.50, 0.49}, {0.44, 0.50, 0.62}, 0.15);
    t["retro_2_overlayer"] =
        retroOverlay({0.50, 0.46, 0.38}, {0.47, 0.45, 0.40}, {0.44, 0.45, 0.42}, 0.35);
    t["retro_3_overlayer"] =
        lift({0.07, 0.04, 0.13}, {0.16, 0.08, 0.22}, {0.5, 0.26, 0.05}, 0.95, 0.05, 0.3);
    t["paloroid_overlayer"] =
        lift({0.10, 0.11, 0.06}, {0.22, 0.22, 0.16}, {0.12, 0.09, 0.0}, 0.1, 0.9, 0.35);
    t["red"] = lift({0.12, 0.01, 0.02}, {0.34, 0.02, 0.03}, {0.1, 0.02, 0.0}, 0.5, 0.0, 0.3);
    t["lomo_overlayer"] = lomo();
    t["horror"] = horror();
    return t;
  }();
  return table;
}

} // namespace

std::vector<std::string> OverlayArt::stems() {
  std::vector<std::string> out;
  // The map is sorted by key, so stems come out in byte order, with capitals before lower case.
  for (const auto& [stem, painter] : painters())
    out.push_back(stem);
  return out;
}

Raster OverlayArt::paint(const std::string& stem) {
  const auto found = painters().find(stem);
  if (found == painters().end()) return Raster(1, 1);
  Raster raster(kWidth, kHeight);
  // The cast matters: integer division of 1024 by 768 would give 1 instead of 1.333.
  const double aspect = double(kWidth) / kHeight;
  raster.fillOpaque([&](int x, int y) {
    // Sampling at pixel centres keeps u and v strictly inside 0..1 and symmetrical about 0.5: the
    // first column is 0.5/1024 and the last 1023.5/1024.
    const Spot s{(x + 0.5) / kWidth, (y + 0.5) / kHeight, aspect};
    return found->second(s, x, y);
  });
  return raster;
}
