/*
 * Turns a gallery and frame number into the finished pieces of a border. The gallery's function
 * picks a recipe, either a list of bands or a style, and packs the surface built from it into a
 * Design with its sizes and transparency; paint then has a FramePainter cut the pieces from that
 * surface. Surface and painter are told thickness and period separately, so both must get the same
 * numbers or the tiled edges stop joining. Seeds come from the gallery and frame numbers alone, so
 * a frame gets the same seed on every run.
 */
#include "FrameArt.h"

#include "FramePainter.h"
#include "GrungeSurface.h"
#include "MouldingSurface.h"
#include "PhotoBorderSurface.h"

#include <memory>

namespace {

using Shape = Band::Shape;
using Texture = Finish::Texture;

// Mouldings and art frames are 256 pixels thick and repeat every 384 (edges 512 long);
// the thin borders that the catalogue scales up are smaller.
constexpr int kThick = 256, kPeriod = 384;

const Finish kGold{{0.86, 0.67, 0.29}, {0.36, 0.23, 0.08}, Texture::Patina, 0.55, 24};
const Finish kOldGold{{0.74, 0.58, 0.28}, {0.28, 0.20, 0.10}, Texture::Patina, 0.45, 18};
const Finish kSilver{{0.80, 0.81, 0.83}, {0.30, 0.30, 0.33}, Texture::Patina, 0.6, 30};
// The second colour is greener rather than just darker: from the first, red falls from 0.58 to
// 0.28 while blue rises from 0.22 to 0.37.
const Finish kBronze{{0.58, 0.42, 0.22}, {0.28, 0.44, 0.37}, Texture::Patina, 0.35, 16};
const Finish kCopper{{0.75, 0.42, 0.25}, {0.30, 0.16, 0.10}, Texture::Patina, 0.45, 20};
const Finish kWalnut{{0.42, 0.27, 0.15}, {0.24, 0.14, 0.07}, Texture::Grain, 0.15, 30};
const Finish kOak{{0.76, 0.60, 0.40}, {0.55, 0.40, 0.24}, Texture::Grain, 0.1, 25};
const Finish kMahogany{{0.52, 0.22, 0.13}, {0.30, 0.10, 0.06}, Texture::Grain, 0.2, 35};
const Finish kCherry{{0.66, 0.34, 0.20}, {0.45, 0.20, 0.12}, Texture::Grain, 0.18, 30};
const Finish kEbony{{0.11, 0.09, 0.08}, {0.04, 0.03, 0.03}, Texture::Grain, 0.3, 40};
const Finish kLacquer{{0.05, 0.05, 0.06}, {0.0, 0.0, 0.0}, Texture::Smooth, 0.6, 60};
const Finish kWhitePaint{{0.92, 0.91, 0.87}, {0.74, 0.72, 0.67}, Texture::Patina, 0.08, 15};
const Finish kLinen{{0.86, 0.83, 0.74}, {0.86, 0.83, 0.74}, Texture::Linen, 0.0, 10};

// The second colour is derived at 80% of the first, so {0.1, 0.18, 0.45} is paired with {0.08,
// 0.144, 0.36}; changing the paint needs one edit.
Finish painted(Rgb colour, double specular = 0.12) {
  return {colour, colour * 0.8, Texture::Smooth, specular, 25};
}

Band band(double from, double to, Shape shape, double base, double rise, const Finish& finish,
          Pattern pattern = Pattern::None, int count = 0, double relief = 0) {
  Band b;
  b.from = from;
  b.to = to;
  b.shape = shape;
  b.base = base;
  b.rise = rise;
  b.finish = finish;
  b.pattern = pattern;
  b.count = count;
  b.relief = relief;
  return b;
}

// Owns the surface, so a Design can be moved but not copied. The default sizes suit the mouldings;
// a surface built with other sizes must have them written here too. Every builder has to set the
// surface, since paint dereferences it without a check.
struct Design {
  int thickness = kThick;
  int period = kPeriod;
  bool transparent = false;
  std::unique_ptr<FrameSurface> surface;
};

// The Design keeps its default sizes, which are the very constants passed to the surface, and
// stays opaque.
Design moulding(std::vector<Band> bands, uint32_t seed) {
  Design d;
  d.surface = std::make_unique<MouldingSurface>(std::move(bands), kThick, kPeriod, seed);
  return d;
}

// The rosette is set while the pointer still has its concrete type, because FrameSurface offers no
// such call. For a surface that reports corner blocks, the painter draws those and skips the
// mitre.
Design mouldingWithRosettes(std::vector<Band> bands, const Finish& rosette, uint32_t seed) {
  auto surface = std::make_unique<MouldingSurface>(std::move(bands), kThick, kPeriod, seed);
  surface->setCornerRosette(rosette, 0.08);
  Design d;
  d.surface = std::move(surface);
  return d;
}

// In each recipe a band starts where the one before ends, from 0 through to 1, so moving a
// boundary means editing two bands. The innermost band is either a slope whose rise cancels its
// base, such as 0.03 and -0.03, or a cove with base 0. Gallery 1 seeds start at 1000, which keeps
// them apart from the other galleries' seeds.
Design classic(int frame) {
  const uint32_t seed = 1000 + uint32_t(frame);
  switch (frame) {
  case 1:
    return moulding({band(0, 0.08, Shape::Round, 0.10, 0.05, kGold),
                     band(0.08, 0.3, Shape::Cove, 0.06, 0.08, kGold),
                     band(0.3, 0.7, Shape::Round, 0.04, 0.1, kGold, Pattern::Leaves, 4, 0.05),
                     band(0.7, 0.78, Shape::Flat, 0.04, 0, kGold),
                     band(0.78, 0.9, Shape::Round, 0.03, 0.02, kGold, Pattern::Beads, 24, 0.03),
                     band(0.9, 1, Shape::Slope, 0.03, -0.03, kGold)},
                    seed);
  case 2:
    return moulding({band(0, 0.1, Shape::Round, 0.08, 0.04, kWalnut),
                     band(0.1, 0.75, Shape::Slope, 0.11, -0.06, kWalnut),
                     band(0.75, 0.85, Shape::Round, 0.04, 0.03, kWalnut),
                     band(0.85, 0.93, Shape::Round, 0.02, 0.02, kOldGold),
                     band(0.93, 1, Shape::Slope, 0.02, -0.02, kOldGold)},
                    seed);
  case 3:
    return moulding({band(0, 0.1, Shape::Round, 0.08, 0.04, kSilver),
                     band(0.1, 0.8, Shape::Flat, 0.08, 0, kSilver, Pattern::Flutes, 7, 0.015),
                     band(0.8, 1, Shape::Cove, 0.0, 0.08, kSilver)},
                    seed);
  case 4:
    return moulding({band(0, 0.12, Shape::Round, 0.1, 0.04, kLacquer),
                     band(0.12, 0.8, Shape::Cove, 0.04, 0.08, kLacquer),
                     band(0.8, 0.92, Shape::Round, 0.03, 0.03, kGold),
                     band(0.92, 1, Shape::Slope, 0.03, -0.03, kGold)},
                    seed);
  case 6:
    return mouldingWithRosettes({band(0, 0.6, Shape::Round, 0.02, 0.12, kOak),
                                 band(0.6, 0.9, Shape::Flat, 0.05, 0, kOak),
                                 band(0.9, 1, Shape::Slope, 0.05, -0.05, kOak)},
                                kOak, seed);
  case 7:
    return moulding({band(0, 0.1, Shape::Round, 0.1, 0.04, kMahogany),
                     band(0.1, 0.5, Shape::Slope, 0.12, -0.04, kMahogany),
                     band(0.5, 0.72, Shape::Round, 0.06, 0.04, kMahogany, Pattern::Rope, 16, 0.05),
                     band(0.72, 1, Shape::Cove, 0.0, 0.06, kMahogany)},
                    seed);
  case 8:
    return moulding({band(0, 0.1, Shape::Round, 0.1, 0.04, kWhitePaint),
                     band(0.1, 0.7, Shape::Cove, 0.04, 0.08, kWhitePaint),
                     band(0.7, 0.78, Shape::Flat, 0.04, 0, kWhitePaint),
                     band(0.78, 0.9, Shape::Round, 0.03, 0.02, kGold, Pattern::Beads, 24, 0.03),
                     band(0.9, 1, Shape::Slope, 0.03, -0.03, kGold)},
                    seed);
  case 9:
    return moulding(
        {band(0, 0.08, Shape::Round, 0.1, 0.04, kOldGold),
         band(0.08, 0.45, Shape::Round, 0.06, 0.06, kOldGold, Pattern::EggAndDart, 8, 0.04),
         band(0.45, 0.75, Shape::Cove, 0.03, 0.06, kOldGold),
         band(0.75, 0.88, Shape::Flat, 0.03, 0, kOldGold, Pattern::Dentils, 16, 0.025),
         band(0.88, 1, Shape::Slope, 0.03, -0.03, kOldGold)},
        seed);
  case 10:
    return moulding({band(0, 0.5, Shape::Round, 0.02, 0.1, kEbony),
                     band(0.5, 0.6, Shape::Flat, 0.03, 0, kEbony),
                     band(0.6, 0.9, Shape::Flat, 0.015, 0, kSilver),
                     band(0.9, 1, Shape::Slope, 0.015, -0.015, kSilver)},
                    seed);
  case 12:
    return moulding({band(0, 0.15, Shape::Round, 0.06, 0.05, kCherry),
                     band(0.15, 0.7, Shape::Flat, 0.07, 0, kCherry),
                     band(0.7, 0.85, Shape::Round, 0.04, 0.04, kCherry, Pattern::Beads, 16, 0.03),
                     band(0.85, 1, Shape::Slope, 0.04, -0.04, kCherry)},
                    seed);
  case 13:
    return mouldingWithRosettes(
        {band(0, 0.1, Shape::Round, 0.1, 0.04, kBronze),
         band(0.1, 0.55, Shape::Round, 0.05, 0.08, kBronze, Pattern::Leaves, 6, 0.04),
         band(0.55, 0.8, Shape::Flat, 0.06, 0, kBronze),
         band(0.8, 1, Shape::Cove, 0.0, 0.06, kBronze)},
        kBronze, seed);
  default: // 14: a gilt moulding around a linen mat
    // The linen mat spans 0.34 to 0.94, about 154 of the 256 pixels. Its base equals that of the
    // gold slope inside it, 0.015, so the two start level.
    return moulding({band(0, 0.06, Shape::Round, 0.1, 0.04, kGold),
                     band(0.06, 0.2, Shape::Cove, 0.06, 0.06, kGold),
                     band(0.2, 0.3, Shape::Round, 0.04, 0.03, kGold, Pattern::Beads, 32, 0.02),
                     band(0.3, 0.34, Shape::Slope, 0.04, -0.025, kGold),
                     band(0.34, 0.94, Shape::Flat, 0.015, 0, kLinen),
                     band(0.94, 1, Shape::Slope, 0.015, -0.015, kGold)},
                    seed);
  }
}

// A painted or carved face between a rounded outer edge and a bevelled sight edge.
Design artFrame(const Finish& trim, const Finish& face, Pattern pattern, int count, Rgb ink,
                Rgb ink2, double relief, uint32_t seed) {
  // The face lies flat at 0.06, and the inner trim starts at that same base before its rise of
  // -0.06 cancels it. Raising the face alone would leave a step between them.
  Band faceBand = band(0.08, 0.86, Shape::Flat, 0.06, 0, face, pattern, count, relief);
  faceBand.ink = ink;
  faceBand.ink2 = ink2;
  return moulding({band(0, 0.08, Shape::Round, 0.05, 0.03, trim), faceBand,
                   band(0.86, 1, Shape::Slope, 0.06, -0.06, trim)},
                  seed);
}

Design art(int frame) {
  const uint32_t seed = 2000 + uint32_t(frame);
  const Rgb gold{0.9, 0.72, 0.3}, white{0.94, 0.93, 0.9}, black{0.05, 0.05, 0.05};
  switch (frame) {
  case 1:
    return artFrame(kGold, painted({0.1, 0.18, 0.45}), Pattern::GreekKey, 2, gold, gold, 0.01,
                    seed);
  case 2: {
    // Two checkerboards cannot meet on a mitre: square blocks in the trim's red close the
    // corners, and each side's squares start clean at its block.
    const Finish red = painted({0.7, 0.08, 0.08}, 0.4);
    // The three bands repeat the positions and heights of artFrame, which builds only mitred
    // corners. A change to the profile there has to be made here as well.
    Band face = band(0.08, 0.86, Shape::Flat, 0.06, 0, painted(white), Pattern::Checker, 6, 0.01);
    face.ink = black;
    face.ink2 = black;
    return mouldingWithRosettes({band(0, 0.08, Shape::Round, 0.05, 0.03, red), face,
                                 band(0.86, 1, Shape::Slope, 0.06, -0.06, red)},
                                red, seed);
  }
  case 3:
    // An empty {} is black, the default Rgb, and not a marker for "no ink": a pattern that does
    // read that ink gets black.
    return artFrame(painted({0.12, 0.25, 0.6}), painted({0.95, 0.8, 0.2}), Pattern::Dots, 4, {}, {},
                    0.015, seed);
  case 4:
    return artFrame(painted({0.05, 0.12, 0.3}), painted(white), Pattern::Waves, 4, {0.1, 0.6, 0.65},
                    {0.05, 0.3, 0.45}, 0.01, seed);
  case 5:
    return artFrame(kLacquer, painted({0.95, 0.55, 0.15}), Pattern::Chevrons, 6, {0.45, 0.15, 0.55},
                    {}, 0.0, seed);
  case 6:
    return artFrame(painted(white), painted({0.2, 0.45, 0.2}), Pattern::Flowers, 4,
                    {0.9, 0.35, 0.5}, {0.98, 0.85, 0.2}, 0.015, seed);
  case 7:
    return artFrame(painted({0.1, 0.45, 0.2}), painted(white), Pattern::Stripes, 2,
                    {0.8, 0.1, 0.12}, {}, 0.0, seed);
  case 8:
    return artFrame(kCopper, painted({0.75, 0.74, 0.7}), Pattern::Mosaic, 6, {0.2, 0.4, 0.6}, {},
                    0.01, seed);
  case 9:
    return artFrame(kGold, painted({0.08, 0.1, 0.3}), Pattern::Harlequin, 6, {0.75, 0.1, 0.15},
                    {0.95, 0.8, 0.2}, 0.0, seed);
  case 10:
    return artFrame(kBronze, painted({0.1, 0.5, 0.5}), Pattern::Scales, 8, {0.1, 0.5, 0.5},
                    {0.85, 0.7, 0.3}, 0.01, seed);
  case 11:
    return artFrame(painted(white), painted(white), Pattern::Rainbow, 1, {}, {}, 0.0, seed);
  case 12:
    return artFrame(kGold, painted({0.08, 0.25, 0.15}), Pattern::Braid, 3, gold, {0.8, 0.81, 0.83},
                    0.02, seed);
  case 13:
    return artFrame(kGold, kLacquer, Pattern::Fans, 4, gold, {0.6, 0.45, 0.15}, 0.01, seed);
  case 14: {
    // Built by hand for its corner blocks, as frame 2 is. Here the face has a base of 0.04, below
    // the 0.06 at which the inner trim starts.
    Design d = mouldingWithRosettes(
        {band(0, 0.08, Shape::Round, 0.05, 0.03, kWalnut),
         band(0.08, 0.86, Shape::Flat, 0.04, 0, kOak, Pattern::Leaves, 4, 0.06),
         band(0.86, 1, Shape::Slope, 0.06, -0.06, kWalnut)},
        kWalnut, seed);
    return d;
  }
  case 15:
    return artFrame(painted({0.85, 0.55, 0.2}), painted({0.25, 0.13, 0.07}), Pattern::DotRings, 4,
                    {0.85, 0.55, 0.2}, {0.95, 0.92, 0.85}, 0.01, seed);
  default: { // 16: cracked paint over bare wood
    // Both paints share one second colour, the bare wood, so trim and face look like coats on the
    // same timber. With no pattern, the texture does all the work.
    const Finish crackled{{0.25, 0.65, 0.65}, {0.45, 0.3, 0.18}, Texture::Crackle, 0.1, 20};
    const Finish cream{{0.92, 0.88, 0.78}, {0.45, 0.3, 0.18}, Texture::Crackle, 0.1, 20};
    return artFrame(cream, crackled, Pattern::None, 0, {}, {}, 0.0, seed);
  }
  }
}

// Takes over the surface and records the sizes it was built with; they must match the surface's
// own. The full-size grunge borders come through here too, not just the small ones.
Design thin(std::unique_ptr<FrameSurface> surface, int thickness, int period, bool transparent) {
  Design d;
  d.thickness = thickness;
  d.period = period;
  d.transparent = transparent;
  d.surface = std::move(surface);
  return d;
}

Design photoBorder(int frame) {
  using S = PhotoBorderSurface::Style;
  const S style = frame == 1 ? S::White : frame == 2 ? S::Deckled : S::Black;
  // Thickness 40 and period 60 are each given twice, to the surface and to the Design, and have to
  // change together. The period gives edges 60 * 4 / 3 = 80 pixels long; a multiple of 3 keeps
  // that division exact.
  return thin(std::make_unique<PhotoBorderSurface>(style, 40, 60, 3000 + uint32_t(frame)), 40, 60,
              false);
}

Design grunge(int frame) {
  using S = GrungeSurface::Style;
  const uint32_t seed = 4000 + uint32_t(frame);
  // Frames 10 and 11 have smaller sizes of their own and return before the table is consulted.
  // Like all of this gallery they are transparent, which makes the painter clear most of the
  // edges' overlap.
  if (frame == 10)
    return thin(std::make_unique<GrungeSurface>(S::RoughLine, 40, 60, seed), 40, 60, true);
  if (frame == 11)
    return thin(std::make_unique<GrungeSurface>(S::Halftone, 48, 72, seed), 48, 72, true);
  // Indexed directly by frame number, so entry 0 only fills the place before frame 1: frame 4
  // picks styles[4], the film strip.
  static const S styles[] = {S::BrushedBlack, S::BrushedBlack, S::ScratchedWhite, S::Burnt,
                             S::FilmStrip,    S::TornPaper,    S::DarkScratches,  S::Splatter,
                             S::BrushedBlack, S::LightLeak};
  // The range test comes before the lookup, so no frame number can read outside the ten entries.
  const S style = frame >= 1 && frame <= 9 ? styles[frame] : S::BrushedBlack;
  return thin(std::make_unique<GrungeSurface>(style, kThick, kPeriod, seed), kThick, kPeriod, true);
}

// The frame number counts within its gallery, so the same number means a different design in each.
Design designFor(int gallery, int frame) {
  switch (gallery) {
  case 1:
    return classic(frame);
  case 2:
    return art(frame);
  case 3:
    return photoBorder(frame);
  default:
    return grunge(frame);
  }
}

} // namespace

FrameArt::PieceSet FrameArt::paint(int galleryIndex, int frameIndex) {
  Design design = designFor(galleryIndex, frameIndex);
  // The painter keeps only a reference to the surface, so the Design must outlive it. The
  // transparent flag goes in as clearOverlap, and is also copied to the result to tell the caller
  // that the pieces carry alpha.
  const FramePainter painter(*design.surface, design.thickness, design.period, design.transparent);
  PieceSet set;
  set.thickness = design.thickness;
  // Asked of the painter rather than worked out again, so it agrees with the size of the edge
  // rasters: 512 for a period of 384.
  set.edgeLength = painter.edgeLength();
  set.transparent = design.transparent;
  set.pieces = painter.paintPieces();
  return set;
}
