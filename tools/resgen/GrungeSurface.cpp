/*
 * Computes the colour and opacity of a decorated photo border at one point, given the distance in
 * from the outer edge and the position along it. The style picks a recipe of noise and soft
 * thresholds; several share reach, which decides how far in the coat extends. Results depend on
 * the arguments and the members set at construction, so a point gives the same answer whatever the
 * order of calls. Noise cell counts are whole numbers per period and are also passed to the noise,
 * so the pattern can repeat along the edge.
 */
#include "GrungeSurface.h"

#include "ArtMath.h"
#include "Random.h"

#include <algorithm>

namespace {

// The % operator keeps the sign of i, so -1 % 32 is -1; adding n turns it into 31, the neighbour
// across the seam.
int positiveModulo(int i, int n) {
  const int m = i % n;
  return m < 0 ? m + n : m;
}

} // namespace

double GrungeSurface::reach(double along, double base, double spread, int cells) const {
  // Noise between 0 and 1 is recentred to -1 to 1, so base 0.5 with spread 0.22 puts the edge
  // between 0.28 and 0.72 of the thickness.
  return base + spread * (noise_.fbm(along / period_ * cells, 0.5, 4, cells, 0) - 0.5) * 2;
}

Appearance GrungeSurface::appearance(double d, double along) const {
  // Here t is 0 at the outer edge and 1 at the full thickness, and a counts periods along the
  // edge. The smoothstep calls with the larger bound first fall from 1 to 0 as t grows.
  const double t = d / thickness_, a = along / period_;
  switch (style_) {
  case Style::BrushedBlack: {
    const double edge = reach(along, 0.5, 0.22, 12);
    const double bristles = fine_.value(a * 192, t * 6, 192, 0);
    const double coat = smoothstep(edge + 0.02, edge - 0.14, t) * (0.75 + 0.25 * bristles);
    // Streaks run up to 0.2 past the coat's edge; taking the larger of the two opacities below
    // lets them show there without thinning the coat.
    const double streak = smoothstep(0.35, 0.7, fine_.value(a * 96, t * 40 + 3, 96, 0));
    return {Rgb::grey(0.04 + 0.05 * bristles),
            clamp01(std::max(coat, streak * smoothstep(edge + 0.2, edge, t)))};
  }
  case Style::ScratchedWhite: {
    const double edge = reach(along, 0.4, 0.18, 16);
    double coat = smoothstep(edge + 0.03, edge - 0.03, t);
    const double chips = fine_.fbm(a * 48, t * 12, 3, 48, 0);
    // The bias towards the outside protects the coat there: at t 0 a chip value of 0.1 keeps it
    // whole, while at t 1 it takes 0.4.
    coat *= smoothstep(0.25, 0.4, chips + (1 - t) * 0.3);
    // The sine crosses zero ten times per period, and the factor 40 narrows each crossing to a
    // thin line. The whole number 5 makes the lines meet at the seam, and the t term slants them.
    const double scratch =
        gaussian(std::sin(2 * kPi * (a * 5 + t * 0.3)) * 40, 1.0) * (t < edge ? 1 : 0);
    return {Rgb{0.95, 0.94, 0.9} - Rgb::grey(0.35 * scratch), coat};
  }
  case Style::Burnt: {
    const double edge = reach(along, 0.5, 0.25, 10);
    // Runs from 0 at the outer edge to 1 at the ragged edge, so the colour goes from black through
    // brown to orange in the last 15%.
    const double char01 = smoothstep(0.0, edge, t);
    Rgb c = mix(Rgb::grey(0.03), Rgb{0.38, 0.19, 0.06}, smoothstep(0.1, 0.85, char01));
    c = mix(c, Rgb{0.8, 0.48, 0.16}, smoothstep(0.85, 1.0, char01) * 0.8);
    c = c * (0.8 + 0.4 * fine_.fbm(a * 48, t * 10, 3, 48, 0));
    return {c, smoothstep(edge + 0.03, edge - 0.22, t)};
  }
  case Style::FilmStrip: {
    const double holeSpacing = period_ / 6;
    // Position relative to the middle of the nearest hole slot, from minus half a spacing to plus
    // half; six slots fill one period.
    const double local = along - std::floor(along / holeSpacing) * holeSpacing - holeSpacing / 2;
    const double hx = std::abs(local) - holeSpacing * 0.22,
                 hy = std::abs(d - 0.28 * thickness_) - 0.12 * thickness_;
    const double corner = 0.05 * thickness_;
    // Signed distance to a rounded rectangle, negative inside the hole. Its centre is at 0.28 of
    // the thickness and its half height is 0.12, so the hole spans 0.16 to 0.40.
    const double hole = std::hypot(std::max(hx + corner, 0.0), std::max(hy + corner, 0.0)) +
                        std::min(std::max(hx + corner, hy + corner), 0.0) - corner;
    const double inside = smoothstep(0.6, -0.6, hole);
    const double edge = 0.62 + 0.02 * (fine_.value(a * 60, 0.5, 60, 0) - 0.5);
    const Rgb film = Rgb{0.06, 0.05, 0.04} * (0.9 + 0.2 * fine_.value(a * 120, t * 4, 120, 0));
    return {mix(film, Rgb{0.93, 0.91, 0.86}, inside), smoothstep(edge + 0.015, edge - 0.015, t)};
  }
  case Style::TornPaper: {
    const double edge =
        reach(along, 0.42, 0.2, 16) + 0.04 * (fine_.value(a * 128, 0.5, 128, 0) - 0.5);
    const double paper = smoothstep(edge + 0.008, edge - 0.008, t);
    const double fibres = smoothstep(edge - 0.05, edge, t) * 0.12;
    const double shadow = smoothstep(edge + 0.1, edge, t) * 0.45;
    const Rgb colour = Rgb{0.97, 0.96, 0.93} - Rgb::grey(fibres);
    const double alpha = paper + (1 - paper) * shadow;
    // The colour is not multiplied by alpha, so paper over black shadow is weighted by its share:
    // paper 0.5 over shadow 0.4 gives alpha 0.7 and a paper share of about 0.71. The first test
    // also covers alpha 0, where no division is wanted.
    return {paper >= alpha ? colour : mix(Rgb::grey(0.0), colour, alpha > 0 ? paper / alpha : 0),
            alpha};
  }
  case Style::DarkScratches: {
    double coat =
        std::pow(clamp01(1 - t * 1.15), 1.6) * (0.75 + 0.25 * noise_.fbm(a * 16, t * 3, 4, 16, 0));
    Rgb colour{0.06, 0.05, 0.04};
    // A few thin scratches across the border, each of its own slant and length.
    const int lines = 5;
    const double slot = a * lines;
    // Wrapping the slot number gives a scratch the same random values in each period.
    const int i = positiveModulo(int(std::floor(slot)), lines);
    const double slant = 40 * (hash01(i, 0, seed_) - 0.5);
    // Distance in pixels from the scratch's line, which starts near the slot's middle and drifts
    // sideways by slant as t goes from 0 to 1.
    const double offset = (slot - std::floor(slot) - 0.5) * period_ / lines - slant * t +
                          0.3 * period_ / lines * (hash01(i, 2, seed_) - 0.5);
    const double reachOf = 0.3 + 0.5 * hash01(i, 3, seed_);
    const double scratch = gaussian(offset, 0.6) * smoothstep(reachOf, reachOf - 0.2, t) *
                           (0.4 + 0.6 * hash01(i, 1, seed_));
    colour = mix(colour, Rgb{0.85, 0.83, 0.78}, scratch);
    coat = std::max(coat, scratch * 0.8);
    return {colour, coat};
  }
  case Style::Splatter: {
    const double edge = reach(along, 0.25, 0.1, 12);
    double coat = smoothstep(edge + 0.01, edge - 0.01, t);
    // One ink for band and drops: a paint-splashed edge, not confetti.
    const Rgb colour{0.06, 0.26, 0.3};
    // Drops: one possible drop per cell, fewer towards the inside. A drop may be wider than
    // a cell is long, so cells two away along the edge are looked at too.
    const int cellsAlong = 32, cellsAcross = 10;
    const double gx = a * cellsAlong, gy = t * cellsAcross;
    for (int j = -1; j <= 1; ++j)
      for (int i = -2; i <= 2; ++i) {
        const int cx = int(std::floor(gx)) + i, cy = int(std::floor(gy)) + j;
        // The random values come from the wrapped cell but the position uses the unwrapped one, so
        // a drop crossing the seam is drawn whole on both sides.
        const int wx = positiveModulo(cx, cellsAlong);
        // The limit falls by 0.1 per row, from 0.95 in row 0 to 0.05 in row 9.
        if (cy < 0 || hash01(wx, cy, seed_ + 3) > 0.95 - cy * 0.1) continue;
        const double px = (cx + hash01(wx, cy, seed_ + 4) - gx) * period_ / cellsAlong;
        const double py = (cy + hash01(wx, cy, seed_ + 5) - gy) * thickness_ / cellsAcross;
        const double radius = (3 + 9 * hash01(wx, cy, seed_ + 6)) * (1 - cy * 0.08);
        const double drop = smoothstep(radius + 0.7, radius - 0.7, std::hypot(px, py));
        coat = std::max(coat, drop);
      }
    // Fades the last 15% so that drops are not cut off at the inner limit.
    return {colour, coat * smoothstep(1.0, 0.85, t)};
  }
  case Style::LightLeak: {
    const double glow =
        std::pow(clamp01(1 - t / 0.85), 1.3) * (0.65 + 0.35 * noise_.fbm(a * 6, t * 2, 4, 6, 0));
    Rgb colour = mix(Rgb{1.0, 0.82, 0.45}, Rgb{0.9, 0.18, 0.05}, smoothstep(0.0, 0.8, glow));
    double alpha = glow;
    // Whole-pixel coordinates feed the hash, so a speck fills one pixel instead of varying within
    // it.
    if (hash01(int(along) % int(period_), int(d), seed_ + 8) > 0.994 && t < 0.9) {
      colour = Rgb{0.97, 0.95, 0.9};
      alpha = std::max(alpha, 0.8);
    }
    return {colour, alpha};
  }
  case Style::RoughLine: {
    const double outer = reach(along, 0.5, 0.08, 10);
    const double lineEdge = outer + 0.18 + 0.06 * (fine_.value(a * 30, 0.5, 30, 0) - 0.5);
    // The pale line has zero coverage before outer, so returning early gives the same result as
    // the full formula.
    if (t < outer) return {Rgb::grey(0.05), smoothstep(outer + 0.01, outer - 0.04, t)};
    const double line =
        smoothstep(outer, outer + 0.04, t) * smoothstep(lineEdge + 0.03, lineEdge - 0.03, t);
    const double black = smoothstep(outer + 0.01, outer - 0.04, t);
    return {mix(Rgb::grey(0.05), Rgb{0.95, 0.94, 0.9}, line), std::max(line, black)};
  }
  case Style::Halftone: {
    const double cell = period_ / 9;
    const int row = int(std::floor(d / cell));
    const double shift = (row % 2) * cell / 2;
    const double lx = along + shift - std::floor((along + shift) / cell) * cell - cell / 2;
    const double ly = d - row * cell - cell / 2;
    const double centreT = (row * cell + cell / 2) / thickness_;
    // The radius comes from the row's centre, not the pixel's own depth, so a dot stays round.
    // Near the outer edge it approaches 0.62 of a cell, more than half, and neighbouring dots
    // merge.
    const double radius = cell * 0.62 * std::pow(clamp01(1 - centreT * 1.05), 0.9);
    const double dot = smoothstep(radius + 0.6, radius - 0.6, std::hypot(lx, ly));
    const double solid = smoothstep(0.14, 0.1, t);
    return {Rgb::grey(0.04), std::max(dot, solid)};
  }
  }
  return {};
}
