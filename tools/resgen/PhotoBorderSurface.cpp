#include "PhotoBorderSurface.h"

#include "ArtMath.h"

Appearance PhotoBorderSurface::appearance(double d, double along) const {
  const double t = d / thickness_, a = along / period_;
  const double paper = (grain_.value(a * 30, d * 0.5, 30, 0) - 0.5) * 0.02;
  switch (style_) {
  case Style::White: {
    Rgb c = Rgb::grey(0.975 + paper);
    c = c - Rgb::grey(0.4 * smoothstep(0.025, 0.0, t));              // the print's cut edge
    c = c - Rgb::grey(0.42 * gaussian((t - 0.8) * thickness_, 0.8)); // a fine keyline
    c = c - Rgb::grey(0.12 * smoothstep(0.9, 1.0, t));               // the photo's bevel
    return {c, 1};
  }
  case Style::Deckled: {
    const double scallop = std::sqrt(std::abs(std::sin(kPi * a * 15)));
    const double edge = 0.05 + 0.09 * scallop + 0.03 * (grain_.value(a * 60, 3, 60, 0) - 0.5);
    Rgb c = Rgb{0.95, 0.92, 0.84} + Rgb::grey(paper);
    c = c - Rgb::grey(0.1 * smoothstep(edge + 0.05, edge, t));
    c = c - Rgb::grey(0.25 * smoothstep(0.88, 1.0, t));
    // Outside the deckle lies the white page the effect draws the print on. Painting it
    // instead of leaving it clear matters at the corners: the edge tiles run on under them,
    // and would show their paper through a corner's clear margin.
    return {mix(Rgb::grey(1.0), c, smoothstep(edge - 0.015, edge + 0.015, t)), 1};
  }
  case Style::Black: {
    Rgb c = Rgb::grey(0.07 + paper);
    c = c + Rgb::grey(0.85 * gaussian((t - 0.72) * thickness_, 0.9));
    return {c, 1};
  }
  }
  return {};
}
