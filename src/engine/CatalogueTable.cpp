/*
 * Builds the ordered catalogue of looks, overlays and frames once and hands out read-only access
 * to it. The add functions run in a fixed order on one TableBuilder, which numbers each row by its
 * position, so inserting, removing or moving a row renumbers everything after it. Effect rows fill
 * indices 0 to 171 and frames fill 172 to 212, which has to agree with kNonFrameCount and
 * kEntryCount in the header. The rows hold only data: the className string is what links a row to
 * a class registered elsewhere.
 */
#include "engine/CatalogueTable.h"

#include <cassert>
#include <initializer_list>
#include <utility>

namespace {

// A named look of a multi-look class: its set_type value, display name and category.
struct TypedLook {
  // Need not follow the order of the list: a row's place in the table and its type are independent
  // numbers.
  int type;
  const char* name;
  const char* category;
};

// Appends rows in index order; each row's index is the number of rows before it.
class TableBuilder {
public:
  // Leaves the row's type empty, which differs from type 0: an empty type means that the row sends
  // no set_type value at all.
  void look(const char* className, const char* name, const char* category) {
    append(className, CatalogueKind::Look, name, category);
  }

  // Takes the name as a std::string because the lens names are put together at run time; the type
  // is set on the row just appended.
  void typedLook(const char* className, int type, std::string name, const char* category) {
    append(className, CatalogueKind::Look, std::move(name), category).type = type;
  }

  // Appends one row per list entry, in list order, all for the same class. A list with a single
  // entry is still useful, since it records a type where look() would not.
  void looks(const char* className, std::initializer_list<TypedLook> typed) {
    for (const TypedLook& t : typed)
      typedLook(className, t.type, t.name, t.category);
  }

  // The class is always PP_ImageFilter, so overlay rows differ only in their name, category,
  // picture and blend mode.
  void overlay(const std::string& name, const std::string& imageName, int blendMode,
               const char* category) {
    CatalogueRow& r = append("PP_ImageFilter", CatalogueKind::Overlay, name, category);
    r.overlay = OverlayLiterals{imageName, blendMode};
  }

  // Two adjacent bools and two adjacent ints make the argument order easy to swap unnoticed:
  // gallery comes before frame index, and imageUnderFrame before simpleFrame.
  void frame(const std::string& name, const char* category, int galleryIndex, int frameIndex,
             bool imageUnderFrame, bool simpleFrame, float scale) {
    CatalogueRow& r = append("PP_OV_Frame", CatalogueKind::Frame, name, category);
    r.frame = FrameSetup{galleryIndex, frameIndex, imageUnderFrame, simpleFrame, scale};
  }

  // Moves the rows out, so the builder should not be used afterwards; its numbering depends on the
  // rows it still holds.
  std::vector<CatalogueRow> take() { return std::move(rows_); }

private:
  // The returned reference points into rows_ and is good only until the next append, which may
  // reallocate the vector. Callers therefore finish filling in the row at once.
  CatalogueRow& append(const char* className, CatalogueKind kind, std::string name,
                       std::string category) {
    CatalogueRow r;
    // Read before the push, so the first row gets 0 and index always equals the row's position.
    r.index = int(rows_.size());
    r.className = className;
    r.kind = kind;
    r.displayName = std::move(name);
    r.category = std::move(category);
    rows_.push_back(std::move(r));
    return rows_.back();
  }

  std::vector<CatalogueRow> rows_;
};

std::string numbered(const char* stem, int n) {
  // The number becomes a std::string first, which makes the + a concatenation; adding the int
  // straight to the pointer would move the pointer instead.
  return stem + std::to_string(n);
}

// Adds exactly 48 rows. The ranges in these function names are a check for the maintainer only, as
// no code compares them with the real count.
void addPositions0To47(TableBuilder& t) {
  t.look("PP_Aged", "Aged", "Vintage");
  t.look("PP_3DEffect", "3D Effect", "SFX");
  t.look("PP_BWGrained", "B&W Grained", "Black&White");
  t.look("PP_ColorHalftone", "Color Halftone", "Art");
  t.look("PP_GrayHalftone", "Gray Halftone", "Art");
  t.look("PP_ComixHalftone", "Comix Halftone", "Art");
  t.look("PP_Mosaic", "Mosaic 2", "SFX");
  // These six rows, indices 7 to 12, share one picture and differ only in blend mode, so replacing
  // the file changes them all, along with "Crystal River" at index 138.
  t.overlay("Atlantic Beach", "Crosspro-5.jpg", 29, "Cross Processed");
  t.overlay("Sonoma", "Crosspro-5.jpg", 30, "Cross Processed");
  t.overlay("Lindale", "Crosspro-5.jpg", 31, "Cross Processed");
  t.overlay("Socorro", "Crosspro-5.jpg", 35, "Cross Processed");
  t.overlay("Daytona", "Crosspro-5.jpg", 36, "Cross Processed");
  t.overlay("Altamonte", "Crosspro-5.jpg", 39, "Cross Processed");
  // The types of this bundle are scattered over three calls (6 and 5, then 3 and 4, then 0 to 2)
  // because the calls follow catalogue position. Merging them would shift the indices of the rows
  // between.
  t.looks("PP_Effects_Bundle3", {{6, "Dixon", "Groovy Lo-Fi"}, {5, "Tokyo", "Groovy Lo-Fi"}});
  t.overlay("Lemoore", "pf_bubble.jpg", 28, "Photo Styles");
  t.overlay("Monterey", "pf_landscape.jpg", 28, "Photo Styles");
  t.overlay("Marine", "pf_marine.jpg", 12, "Photo Styles");
  t.looks("PP_Effects_Bundle3",
          {{3, "Noir Red", "Photo Styles"}, {4, "Noir Sepia", "Photo Styles"}});
  t.looks("PP_Bloom1", {{3, "Sepia Glow", "Glow"}, {4, "Yellow Glow", "Glow"}});
  t.looks("PP_Effects_Bundle1", {{12, "Derby", "Groovy Lo-Fi"},
                                 {13, "Turin", "Groovy Lo-Fi"},
                                 {14, "Napa", "Groovy Lo-Fi"},
                                 {15, "Ancona", "Groovy Lo-Fi"},
                                 {16, "Bilbao", "Groovy Lo-Fi"},
                                 {17, "Ensley", "Groovy Lo-Fi"},
                                 {18, "Lantana", "Groovy Lo-Fi"}});
  t.look("PP_XRay", "X-ray", "SFX");
  t.looks("PP_Effects_Bundle2", {{0, "Night Vision Cam", "SFX"},
                                 {1, "Sanibel", "Groovy Lo-Fi"},
                                 {2, "Mars", "Photo Styles"},
                                 {3, "Griffin", "Groovy Lo-Fi"}});
  t.looks("PP_Effects_Bundle3", {{0, "Kenai", "Groovy Lo-Fi"},
                                 {1, "Noir Blue", "Photo Styles"},
                                 {2, "Conley", "Groovy Lo-Fi"}});
  // Type 3 is absent from this list, so names and types do not run in step: the fourth entry, at
  // index 40, has type 4.
  t.looks("PP_Effects_Bundle1", {{0, "Stencil Poster Red", "Grunge"},
                                 {1, "Stencil Poster Blue", "Grunge"},
                                 {2, "Stencil Poster Green", "Grunge"},
                                 {4, "Grunge Rays Sepia", "Grunge"},
                                 {5, "Grunge Rays Blue", "Grunge"},
                                 {6, "Grunge Rays Green", "Grunge"},
                                 {7, "Grunge Rays", "Grunge"},
                                 {8, "Stencil Graffiti Black", "Grunge"},
                                 {9, "Stencil Graffiti Red", "Grunge"},
                                 {10, "Stencil Graffiti Green", "Grunge"},
                                 {11, "Stencil Graffiti Blue", "Grunge"}});
}

// Adds 52 rows, starting at index 48 only because the previous function has already added its 48.
void addPositions48To99(TableBuilder& t) {
  t.looks("PP_GaussianBlur", {{0, "Blur", "Blur"}});
  // Vertical comes first with type 2, at index 49, and Horizontal follows with type 1, at index
  // 50.
  t.looks("PP_Blur", {{2, "Vertical Blur", "Blur"}, {1, "Horizontal Blur", "Blur"}});
  t.looks("PP_GaussianBlur", {{1, "Radial Blur", "Blur"}, {2, "Tilt-Shift", "Blur"}});
  t.looks("PP_BrushStrokes", {{0, "Brush Strokes", "Art"}, {1, "Brush Strokes Vivid", "Art"}});
  t.look("PP_PencilPaint", "Pencil Paint", "Art");
  t.look("PP_PencilPaint2", "Pencil Paint 2", "Art");
  // The example look (effects/PP_Invert.h): its registered class, then the name and
  // category it reports.
  t.look("PP_Invert", "Invert Image", "Color Fantasy");
  t.look("PP_ArtFilter3", "Neon Light", "Glow");
  t.look("PP_ArtFilter4", "Posterize", "Art");
  t.look("PP_BlackAndWhite", "Grayscale", "Black&White");
  t.look("PP_OldCamera", "Old Photo", "Vintage");
  t.looks("PP_Mosaic1", {{0, "Mosaic 1", "SFX"}});
  t.look("PP_Explosion", "Explosion", "Blur");
  t.look("PP_SketchA", "Pencil Sketch", "Sketch");
  t.look("PP_SketchB", "Color Pencil Sketch", "Sketch");
  t.look("PP_SketchC", "Pen Sketch", "Sketch");
  t.look("PP_SketchD", "Charcoal Sketch", "Sketch");
  t.look("PP_SketchE", "Color Charcoal Sketch", "Sketch");
  t.look("PP_SketchF", "Old Sketch", "Sketch");
  t.look("PP_SimmetryVertical", "Symmetry Vertical", "Symmetry");
  t.look("PP_SimmetryHorizontal", "Symmetry Horizontal", "Symmetry");
  t.look("PP_SimmetryQuad", "Symmetry Quad", "Symmetry");
  t.looks("PP_Bloom1", {{0, "Glow Vivid Color", "Glow"},
                        {1, "Glow Grayscale", "Glow"},
                        {2, "Glowing Edges", "Glow"}});
  t.look("PP_ArtNoise", "Noise", "SFX");
  t.look("PP_BurntColors", "Burnt Colors", "Color Fantasy");
  t.looks("PP_FalseMirror", {{0, "False Mirror 1", "Distortion"},
                             {1, "False Mirror 2", "Distortion"},
                             {2, "False Mirror 3", "Distortion"},
                             {3, "False Mirror 4", "Distortion"},
                             {4, "Rippled Glass 1", "Distortion"},
                             {5, "Rippled Glass 2", "Distortion"},
                             {6, "Rippled Glass Dotted", "Distortion"}});
  // One picture in five blend modes, 11 to 15, gives the five vintage rows at indices 85 to 89.
  t.overlay("Vintage", "pf_vintage_2.jpg", 11, "Vintage");
  t.overlay("Vintage Red", "pf_vintage_2.jpg", 12, "Vintage");
  t.overlay("Vintage Green", "pf_vintage_2.jpg", 13, "Vintage");
  t.overlay("Vintage Blue", "pf_vintage_2.jpg", 14, "Vintage");
  t.overlay("Vintage Grayscale", "pf_vintage_2.jpg", 15, "Vintage");
  t.looks("PP_Hue", {{0, "Hue Blue", "Hue"},
                     {1, "Hue Green", "Hue"},
                     {2, "Hue Pink", "Hue"},
                     {3, "Hue Turquoise", "Hue"},
                     {4, "Hue Purple", "Hue"},
                     {5, "Hue Yellow", "Hue"},
                     {6, "Hue Red", "Hue"}});
  t.look("PP_BW", "Black and White", "Black&White");
  t.looks("PP_Edges", {{2, "Dark Engraving", "Art"}, {4, "Bumpmapping", "SFX"}});
}

// Adds 39 rows, of which the two vignette loops supply ten, at indices 122 to 131.
void addPositions100To138(TableBuilder& t) {
  t.looks("PP_ColorModify", {{0, "Color Reprint", "Art"}});
  t.overlay("Rainbow Palette 1", "pf_render_palette1.jpg", 16, "Color Fantasy");
  t.overlay("Rainbow Palette 2", "pf_render_palette2.jpg", 16, "Color Fantasy");
  t.overlay("Color Explosion", "pf_color_explosion.jpg", 16, "Color Fantasy");
  t.overlay("Color Sunlight Spots", "pf_color_sunlight_spots.jpg", 19, "Color Fantasy");
  t.overlay("Overburn Reprint", "pf_overburn_reprint.jpg", 23, "Art");
  t.overlay("Ancient Canvas", "pf_ancient_canvas1.jpg", 1, "Vintage");
  t.overlay("Old TV", "pf_oldtv1.jpg", 4, "Vintage");
  t.looks("PP_ColorModify", {{1, "Abstract Contours", "Art"}});
  t.look("PP_Solarization", "Solarize", "Color Fantasy");
  t.look("PP_Tritone", "Tritone", "Color Fantasy");
  t.look("PP_Tritone2", "Tritone 2", "Color Fantasy");
  t.look("PP_Sepia", "Sepia", "Vintage");
  t.looks("PP_ColorTemperature", {{0, "Cold Blue", "Color Temperature"},
                                  {1, "Cool Blue", "Color Temperature"},
                                  {2, "Cool", "Color Temperature"},
                                  {3, "Warm", "Color Temperature"},
                                  {4, "Warm Yellow", "Color Temperature"},
                                  {5, "Hot Yellow", "Color Temperature"}});
  t.looks("PP_ColorModify", {{2, "B&W Magazine", "Black&White"},
                             {3, "Amsterdam", "Photo Styles"},
                             {4, "Hippie", "Photo Styles"}});
  // The display name has a space before the number and the file name has none: n = 3 gives
  // "Vignette 3" with the picture "Vignette3.jpg".
  for (int n = 1; n <= 5; ++n)
    t.overlay(numbered("Vignette ", n), numbered("Vignette", n) + ".jpg", 1, "Vignettes");
  for (int n = 1; n <= 5; ++n)
    t.overlay(numbered("Vignette White ", n), numbered("VignetteWhite", n) + ".jpg", 18,
              "Vignettes");
  t.looks("PP_Linocut", {{0, "Linocut", "Art"}});
  t.looks("PP_Mosaic1", {{2, "Pixelate", "SFX"}});
  t.overlay("Lauderdale", "Crosspro-1.jpg", 16, "Cross Processed");
  t.overlay("Glendale", "Crosspro-2.jpg", 16, "Cross Processed");
  t.overlay("Midway", "Crosspro-3.jpg", 16, "Cross Processed");
  t.overlay("Pacific", "Crosspro-4.jpg", 16, "Cross Processed");
  t.overlay("Crystal River", "Crosspro-5.jpg", 16, "Cross Processed");
}

void addPositions139To171(TableBuilder& t) {
  // The position of a colour in this array is the type sent to both lens classes, so reordering it
  // would put names on the wrong types. The loop bound of 10 must match its length.
  static const char* const lenses[] = {"Red",  "Green",  "Blue",   "Lilac",       "Violet",
                                       "Pink", "Orange", "Yellow", "Light Green", "Turquoise"};
  for (int type = 0; type < 10; ++type) {
    // The spelling "Lense" ends up in the display name of all twenty rows.
    const std::string name = std::string(lenses[type]) + " Lense";
    // Each pass adds a plain row and then its Mono row, so the plain one has index 139 + 2 * type.
    // Type 3 gives "Lilac Lense" at 145 and "Lilac Lense Mono" at 146.
    t.typedLook("PP_LensFilter", type, name, "Color Lenses");
    t.typedLook("PP_LensFilter_Hard", type, name + " Mono", "Color Lenses");
  }
  t.look("PP_HFX_Twilight", "Twilight", "Vudeveziz IR");
  t.look("PP_HFX_Sparta", "Sparta", "Vudeveziz IR");
  t.look("PP_HFX_Predator", "Predator Vision", "SFX");
  t.look("PP_HFX_ColorComics", "Color Comics", "Vudeveziz IR");
  t.look("PP_HFX_BWComics", "B&W Comics", "Vudeveziz IR");
  t.look("PP_HFX_SinCity", "B&W&Red Comics", "Vudeveziz IR");
  t.look("PP_HFX_Avatar", "Alien Skin", "Vudeveziz IR");
  // Cyan has type 5 but stands before Magenta with type 4, so their indices are 170 and 171 in
  // that order.
  t.looks("PP_CS", {{0, "Red Stroke", "Color Strokes"},
                    {1, "Green Stroke", "Color Strokes"},
                    {2, "Blue Stroke", "Color Strokes"},
                    {3, "Yellow Stroke", "Color Strokes"},
                    {5, "Cyan Stroke", "Color Strokes"},
                    {4, "Magenta Stroke", "Color Strokes"}});
}

// Adds 41 rows: 3 photo borders, 10 Grunge&Analog, 16 art and 12 classic frames. Together with the
// 172 rows before them they make 213.
void addFrames(TableBuilder& t) {
  // Maps the displayed number to the frame index, which has gaps: "Photo Border 3" uses frame
  // index 6.
  const int borders[] = {1, 2, 6};
  for (int n = 1; n <= 3; ++n)
    t.frame(numbered("Photo Border ", n), "Photo Borders", 3, borders[n - 1], false, false, 5.0f);
  for (int n = 1; n <= 3; ++n)
    t.frame(numbered("G&A Frame ", n), "Grunge&Analog", 4, n, true, false, 1.0f);
  for (int n = 4; n <= 7; ++n)
    t.frame(numbered("G&A Frame ", n), "Grunge&Analog", 4, n, true, true, 1.0f);
  // From here the displayed number and the frame index part ways, 8 to 10 against 9 to 11, and the
  // flags and scale vary per frame, so these rows are written out singly.
  t.frame("G&A Frame 8", "Grunge&Analog", 4, 9, true, false, 1.0f);
  t.frame("G&A Frame 9", "Grunge&Analog", 4, 10, true, true, 7.0f);
  t.frame("G&A Frame 10", "Grunge&Analog", 4, 11, true, true, 5.0f);
  // The checkered set (Art Frame 2) repeats its squares in step from tile to tile, but end
  // pieces cut from the piece's own ends meet the tiles at whatever offset the edge's length
  // gives: faded into each other, the squares blur into grey bars. Its corner blocks close the
  // pattern, so its edges are drawn with the tiles alone.
  for (int n = 1; n <= 16; ++n)
    t.frame(numbered("Art Frame ", n), "Art", 2, n, false, n == 2, 1.0f);
  // Skips 5 and 11, so "Classic Frame 5" uses frame index 6 and "Classic Frame 12" uses 14. The
  // loop bound must match the array's length.
  const int classic[] = {1, 2, 3, 4, 6, 7, 8, 9, 10, 12, 13, 14};
  for (int n = 1; n <= 12; ++n)
    t.frame(numbered("Classic Frame ", n), "Classic", 1, classic[n - 1], false, false, 1.0f);
}

// The order of these calls decides every index, and frames must come last so that the effect rows
// stay below kNonFrameCount.
std::vector<CatalogueRow> buildRows() {
  TableBuilder t;
  addPositions0To47(t);
  addPositions48To99(t);
  addPositions100To138(t);
  addPositions139To171(t);
  addFrames(t);
  return t.take();
}

} // namespace

const char* catalogueKindName(CatalogueKind kind) {
  switch (kind) {
  case CatalogueKind::Look:
    return "look";
  case CatalogueKind::Overlay:
    return "overlay";
  case CatalogueKind::Frame:
    return "frame";
  }
  // Reached only if the value is none of the enumerators, for example after a cast from an
  // integer; it keeps the function from ending without a return value.
  return "look";
}

const std::vector<CatalogueRow>& CatalogueTable::rows() {
  // Built on the first call and kept until the program ends, so references to its rows stay valid;
  // C++ guarantees that concurrent first calls build it only once.
  static const std::vector<CatalogueRow> table = buildRows();
  return table;
}

const CatalogueRow& CatalogueTable::row(int index) {
  // Stops debug builds at the faulty call. With NDEBUG the check vanishes and at() throws
  // std::out_of_range instead, also for a negative index, which becomes a huge size_t.
  assert(index >= 0 && index < kEntryCount);
  return rows().at(size_t(index));
}
