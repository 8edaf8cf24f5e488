/*
 * Computes a landscape with a person in it, point by point, from formulas and seeded noise.
 * SampleScene::paint() asks Scene::colourAt() for four points in each pixel and averages them.
 * colourAt() starts with the background and passes the colour through one layer after another,
 * from back to front, so reordering the calls changes what covers what. Most shapes are distances
 * that are negative inside, which edge() turns into soft coverage for mixing.
 */
#include "SampleScene.h"

#include "ArtMath.h"
#include "Noise.h"
#include "Random.h"

namespace {

// Coordinates in units of the picture's height: X across (0 .. aspect), Y down (0 .. 1).
class Scene {
public:
  // `pixel` is the height of one pixel in scene units, 1/800 = 0.00125 for a picture 800 high.
  Scene(double aspect, double pixel) : aspect_(aspect), pixel_(pixel) {}

  Rgb colourAt(double X, double Y) const {
    Rgb c = background(X, Y);
    c = tree(c, X, Y);
    c = fence(c, X, Y);
    c = board(c, X, Y);
    c = person(c, X, Y);
    return c;
  }

private:
  // Coverage from a signed distance: 1 from one pixel inside, 0.5 on the outline, 0 from one pixel
  // outside. Distances must be in scene units, or the soft edge gets the wrong width.
  double edge(double distance) const { return smoothstep(pixel_, -pixel_, distance); }

  Rgb background(double X, double Y) const {
    // The two waves keep the horizon between 0.515 and 0.605, so the division by 1 - horizon below
    // stays well away from zero.
    const double horizon = 0.56 + 0.03 * std::sin(X * 2.3) + 0.015 * std::sin(X * 7.1 + 1);
    if (Y < horizon) {
      Rgb sky = mix(Rgb{0.22, 0.42, 0.78}, Rgb{0.74, 0.84, 0.94}, smoothstep(0, 0.56, Y));
      // A lower frequency across than down stretches the clouds sideways.
      const double cloud = smoothstep(0.52, 0.72, clouds_.fbm(X * 3.0, Y * 7.0, 5));
      sky =
          mix(sky, Rgb{0.97, 0.97, 0.98} - Rgb::grey(0.12 * smoothstep(0.5, 0.9, Y / 0.56)), cloud);
      const double hills = 0.47 + 0.04 * std::sin(X * 5.0 + 0.6) + 0.02 * std::sin(X * 13.0);
      if (Y > hills) sky = mix(sky, Rgb{0.42, 0.55, 0.62}, edge(hills - Y) * 0.85);
      return sky;
    }
    const double depth = (Y - horizon) / (1 - horizon);
    Rgb grass = mix(Rgb{0.50, 0.66, 0.30}, Rgb{0.22, 0.45, 0.14}, depth);
    // Much finer across than down, which draws the noise out into upright blades.
    const double blades = grass_.value(X * 900, Y * 60);
    return grass * (0.8 + 0.35 * blades);
  }

  Rgb tree(Rgb c, double X, double Y) const {
    const double trunk = std::abs(X - 1.28) - 0.035 + 0.02 * (Y - 0.4);
    if (Y > 0.35 && Y < 0.66)
      c = mix(c, Rgb{0.36, 0.25, 0.16} * (0.8 + 0.3 * bark_.value(X * 300, Y * 20)), edge(trunk));
    // Position relative to the crown's ellipse, in units of its radii; `canopy` is then 0 on the
    // outline before the noise makes it ragged.
    const double dx = (X - 1.3) / 0.27, dy = (Y - 0.27) / 0.22;
    const double canopy =
        std::sqrt(dx * dx + dy * dy) - 1 + 0.35 * (leaves_.fbm(X * 10, Y * 10, 4) - 0.5);
    const double leaf = leaves_.fbm(X * 220, Y * 220, 2);
    // dy is negative above the crown's centre, so the leaves grow lighter towards the top.
    const Rgb green =
        mix(Rgb{0.10, 0.30, 0.08}, Rgb{0.42, 0.62, 0.20}, clamp01(leaf * 1.3 - 0.1 - 0.4 * dy));
    // `canopy` counts in radii, not scene units; the factor 0.1 brings it near scene scale, so the
    // soft edge stays a few pixels wide.
    return mix(c, green, edge(canopy * 0.1));
  }

  Rgb fence(Rgb c, double X, double Y) const {
    if (Y < 0.62 || Y > 0.9) return c;
    const double period = 0.045;
    // Folds X into one picket's cell, from -0.0225 to 0.0225 with the post in the middle. This
    // relies on X not being negative.
    const double local = std::fmod(X, period) - period / 2;
    const double post = std::abs(local) - 0.012;
    const double top = 0.64 + 0.012 - std::abs(local) * 0.8;
    const double rail = std::min(std::abs(Y - 0.69), std::abs(Y - 0.82)) - 0.006;
    // The larger of two distances is the overlap of two shapes, while the larger of two coverages
    // below joins posts and rails. Both end at Y = 0.88.
    double coverage = edge(std::max(post, top - Y)) * edge(Y - 0.88);
    coverage = std::max(coverage, edge(rail) * edge(Y - 0.88));
    const Rgb paint = Rgb{0.93, 0.92, 0.88} * (0.85 + 0.15 * std::cos(local / period * kPi));
    return mix(c, paint, coverage);
  }

  Rgb board(Rgb c, double X, double Y) const {
    const double x0 = 0.98, x1 = 1.22, y0 = 0.66, y1 = 0.8;
    const double inside = std::max(std::max(x0 - X, X - x1), std::max(y0 - Y, Y - y1));
    // Coverage is already zero this far out, so the text need not be worked out.
    if (inside > pixel_ * 2) return c;
    Rgb paper{0.95, 0.94, 0.90};
    // Rows of "text": short dark dashes of varying length, a pixel or two thick.
    const double row = (Y - y0 - 0.015) / 0.012;
    // Distance from the middle of the row, 0 to 0.5; ink below 0.18 fills 36% of each row and
    // leaves the rest as line spacing.
    const double inRow = std::abs(row - std::floor(row) - 0.5);
    // Words sit in cells 0.02 wide, inked for the first 0.016. The hash leaves about one cell in
    // five blank, the same ones each time.
    const int word = int(std::floor((X - x0) / 0.02));
    const bool ink = row > 0 && row < 9 && inRow < 0.18 && hash01(word, int(row), 512) < 0.8 &&
                     std::fmod(X - x0, 0.02) < 0.016;
    if (ink) paper = Rgb{0.12, 0.12, 0.16};
    return mix(c, paper, edge(inside));
  }

  Rgb person(Rgb c, double X, double Y) const {
    const double cx = 0.5, cy = 0.42;
    // Shoulders in a striped shirt, the neck above the collar.
    const double neck = std::max(std::abs(X - cx) - 0.045, std::abs(Y - 0.585) - 0.075);
    c = mix(c, Rgb{0.80, 0.58, 0.46}, edge(neck));
    const double dx = std::abs(X - cx);
    // Falls from 0.64 at the neck to 0.73 at a distance of 0.27, then stays level because dx is
    // capped.
    const double shoulderLine = 0.64 + 0.09 * std::pow(std::min(dx, 0.27) / 0.27, 2.0);
    const double shirtEdge = std::max(shoulderLine - Y, dx - 0.29);
    const double stripe = std::fmod(X * 300 + std::sin(Y * 12) * 0.5, 2.0) < 1.0 ? 1.0 : 0.0;
    const Rgb shirt = mix(Rgb{0.20, 0.28, 0.55}, Rgb{0.88, 0.88, 0.92}, stripe * 0.6);
    c = mix(c, shirt * (0.8 + 0.2 * (1 - dx / 0.29)), edge(shirtEdge));
    // An opening that narrows downwards: half as wide as 0.054 at Y = 0.62, closed at 0.71.
    const double vNeck = std::max(dx - (0.71 - Y) * 0.6, 0.62 - Y);
    c = mix(c, Rgb{0.78, 0.56, 0.44}, edge(vNeck));
    // Hair behind the face.
    const double hx = (X - cx) / 0.125, hy = (Y - (cy - 0.03)) / 0.16;
    // The hair's oval is larger than the face's and centred 0.03 higher. Both end at Y = 0.55, so
    // hair shows above and beside the face but not under the chin.
    const double hair =
        std::sqrt(hx * hx + hy * hy) - 1 + 0.05 * (hair_.value(X * 60, Y * 60) - 0.5);
    const Rgb hairColour = Rgb{0.23, 0.15, 0.10} * (0.7 + 0.6 * hair_.value(X * 700, Y * 25));
    c = mix(c, hairColour, edge(hair * 0.12));
    // The face: an oval lit from the left, with cheeks, eyes, brows and lips.
    const double fx = (X - cx) / 0.095, fy = (Y - cy) / 0.13;
    const double face = std::sqrt(fx * fx + fy * fy) - 1;
    Rgb skin = Rgb{0.90, 0.69, 0.56} * (1.02 - 0.18 * smoothstep(-0.6, 1.0, fx) - 0.1 * fy * fy);
    skin = mix(skin, Rgb{0.88, 0.52, 0.48},
               0.35 * gaussian(std::hypot(std::abs(fx) - 0.5, fy - 0.25), 0.25));
    for (double side : {-1.0, 1.0}) {
      const double ex = (X - (cx + side * 0.036)) / 0.017, ey = (Y - (cy - 0.02)) / 0.008;
      const double eye = std::sqrt(ex * ex + ey * ey) - 1;
      skin = mix(skin, Rgb{0.96, 0.95, 0.93}, edge(eye * 0.008));
      // Multiplying by the eye's coverage below clips the round iris to the flatter eye opening.
      const double iris = std::hypot(X - (cx + side * 0.036), Y - (cy - 0.02)) - 0.0075;
      skin = mix(skin, Rgb{0.25, 0.32, 0.22}, edge(iris) * edge(eye * 0.008));
      // A parabola, 9 times the squared offset: at the brow's ends, 0.022 out, it lies about 0.004
      // lower than in the middle.
      const double brow =
          std::abs(Y - (cy - 0.047) - 0.3 * std::pow(X - (cx + side * 0.036), 2) * 30) - 0.004;
      skin = mix(skin, Rgb{0.25, 0.17, 0.12},
                 edge(std::max(brow, std::abs(X - (cx + side * 0.036)) - 0.022)));
    }
    const double nose =
        std::max(std::abs(X - cx - 0.004) - 0.006, std::abs(Y - (cy + 0.025)) - 0.012);
    skin = mix(skin, skin * 0.86, edge(nose));
    const double mx = (X - cx) / 0.032, my = (Y - (cy + 0.07)) / 0.011;
    skin = mix(skin, Rgb{0.72, 0.30, 0.30}, edge((std::sqrt(mx * mx + my * my) - 1) * 0.011));
    // The features were mixed into `skin` alone, so this last step cuts them all to the face's
    // oval.
    return mix(c, skin, edge(face * 0.1));
  }

  double aspect_;
  double pixel_;
  // Separate fixed seeds keep the textures unrelated and the picture repeatable.
  Noise clouds_{501}, grass_{502}, bark_{503}, leaves_{504}, hair_{505};
};

} // namespace

Raster SampleScene::paint(int width, int height) {
  // X is divided by the height as well, so shapes keep their proportions at any size. A 1200 by
  // 800 picture spans X from 0 to 1.5; a square one ends at 1, before the tree.
  const Scene scene(double(width) / height, 1.0 / height);
  Raster raster(width, height);
  raster.fillOpaque([&](int x, int y) {
    // Four samples a pixel keep the fine stripes and edges free of jaggies.
    Rgb sum;
    // The samples lie at 0.25 and 0.75 of the pixel in each direction.
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i)
        sum = sum + scene.colourAt((x + 0.25 + 0.5 * i) / height, (y + 0.25 + 0.5 * j) / height);
    return sum * 0.25;
  });
  return raster;
}
