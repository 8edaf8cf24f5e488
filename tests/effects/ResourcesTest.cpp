// Every picture that the catalogue, the looks, the frames and the interface load by name is
// in the generated resources folder, decodes, and has the shape the code relies on.

#include "effects/PP_OV_Frame.h"
#include "engine/CatalogueTable.h"
#include "engine/ResourceNames.h"
#include "platform/foundation/Bundle.h"
#include "platform/imageio/ImageSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using graphics::ImageRef;
using R = ResourceNames;

// A decoded resource as straight R,G,B,A bytes, and which file it came from.
struct Picture {
  std::string path;
  ImageRef rgba;
  int width() const { return rgba->width(); }
  int height() const { return rgba->height(); }
  const uint8_t* at(int x, int y) const { return rgba->row(y) + size_t(x) * 4; }
  bool opaque() const {
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x)
        if (at(x, y)[3] != 255) return false;
    return true;
  }
};

class ResourcesTest : public ::testing::Test {
protected:
  // The generated resources: LUMI_RESOURCE_DIR, or the build tree's resources/ folder.
  void SetUp() override { foundation::Bundle::mainBundle().setResourceDirectoryForTesting(""); }

  // A name with an extension is looked up as given; one without as ".jpg", then ".png",
  // the order the looks and frames use.
  static std::optional<std::string> resolve(const std::string& name) {
    const auto& bundle = foundation::Bundle::mainBundle();
    if (!R::extension(name).empty()) return bundle.pathForResource(name);
    if (auto jpeg = bundle.pathForResource(name, "jpg")) return jpeg;
    return bundle.pathForResource(name, "png");
  }

  static std::optional<Picture> load(const std::string& name) {
    const auto path = resolve(name);
    if (!path) {
      ADD_FAILURE() << name << " is not among the resources";
      return std::nullopt;
    }
    auto source = imageio::ImageSource::createWithPath(*path);
    const ImageRef image = source ? source->imageAtIndex(0) : nullptr;
    if (!image) {
      ADD_FAILURE() << *path << " does not decode";
      return std::nullopt;
    }
    return Picture{*path, image->converted(graphics::PixelLayout::RGBA8)};
  }

  // Mean difference of the (premultiplied) bytes of column (or row) a and b.
  static double columnDifference(const Picture& p, int a, int b) {
    double sum = 0;
    for (int y = 0; y < p.height(); ++y)
      for (int c = 0; c < 4; ++c)
        sum += std::abs(int(p.at(a, y)[c]) - int(p.at(b, y)[c]));
    return sum / (4.0 * p.height());
  }
  static double rowDifference(const Picture& p, int a, int b) {
    double sum = 0;
    for (int x = 0; x < p.width(); ++x)
      for (int c = 0; c < 4; ++c)
        sum += std::abs(int(p.at(x, a)[c]) - int(p.at(x, b)[c]));
    return sum / (4.0 * p.width());
  }

  // A picture tiles without a seam when its last column runs on into its first as its left
  // half runs on into its right half (and so for the rows). Comparing with the middle, not
  // with an average, suits line patterns too, whose repeat divides half the picture.
  static void expectSeamless(const Picture& p) {
    const int w = p.width(), h = p.height();
    EXPECT_LE(columnDifference(p, w - 1, 0), columnDifference(p, w / 2 - 1, w / 2) * 1.5 + 3)
        << p.path;
    EXPECT_LE(rowDifference(p, h - 1, 0), rowDifference(p, h / 2 - 1, h / 2) * 1.5 + 3) << p.path;
  }

  static double meanAlpha(const Picture& p, int line, bool column) {
    double sum = 0;
    const int count = column ? p.height() : p.width();
    for (int i = 0; i < count; ++i)
      sum += (column ? p.at(line, i) : p.at(i, line))[3];
    return sum / count;
  }

  // An edge piece repeats after three quarters of its length, where the frame effect lays
  // the next tile over it: each line of its overlapping quarter (the first columns of a top
  // or bottom piece, the last rows of a side piece) matches the line one repeat away, unless
  // the art leaves it (partly) clear for the overlap; when the whole quarter is clear, the
  // repeat must run on from its last line into its first.
  static void expectRepeats(const Picture& p, bool horizontal) {
    const int length = horizontal ? p.width() : p.height();
    const int period = length * 3 / 4, overlap = length - period;
    auto difference = [&](int a, int b) {
      return horizontal ? columnDifference(p, a, b) : rowDifference(p, a, b);
    };
    const int first = horizontal ? 0 : period, other = horizontal ? period : -period;
    double sum = 0;
    int compared = 0;
    for (int i = 0; i < overlap; ++i) {
      const int line = first + i, twin = line + other;
      if (meanAlpha(p, line, horizontal) < meanAlpha(p, twin, horizontal) - 2) continue;
      sum += difference(line, twin);
      ++compared;
    }
    if (compared > 0) {
      EXPECT_LT(sum / compared, 6.0) << p.path;
      return;
    }
    EXPECT_LE(difference(period - 1, 0), difference(length / 2 - 1, length / 2) * 1.5 + 3)
        << p.path;
  }
};

TEST(ResourceNames, FollowTheLookupRules) {
  EXPECT_EQ(R::smallTwin("Crosspro-5.jpg"), "Crosspro-5_small.jpg");
  EXPECT_EQ(R::smallTwin("Vignette2"), "Vignette2_small");
  EXPECT_EQ(R::withSuffix("Crosspro-5.jpg", R::kPortraitSuffix), "Crosspro-5_v.jpg");
  EXPECT_EQ(R::stem("a.b.jpg"), "a");
  EXPECT_EQ(R::extension("a.b.jpg"), "jpg");
  EXPECT_EQ(R::extension("red"), "");
  EXPECT_EQ(R::framePieceName(6, 1, "ul"), "f6_g1_ul");
  EXPECT_EQ(R::framePreviewName(11, 4), "f11_g4_preview");
  // Catalogue order: the photo borders come first, the classic frames last.
  const auto sets = R::frameSets();
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets.front(), (R::FrameSet{3, 1}));
  EXPECT_EQ(sets.back(), (R::FrameSet{1, 14}));
}

TEST_F(ResourcesTest, OverlayLookPicturesAreLandscapeWithASmallerTwin) {
  std::vector<std::string> names = R::overlayLookPictures();
  ASSERT_EQ(names.size(), 26u) << "the catalogue's overlay looks use 26 distinct pictures";
  for (const std::string& base : R::multiLookOverlays())
    names.push_back(base);
  for (const std::string& base : R::blurredCopyOverlays())
    names.push_back(base);
  names.push_back(R::kOldCameraVignette);

  for (const std::string& name : names) {
    const auto full = load(name);
    const auto small = load(R::smallTwin(name));
    if (!full || !small) continue;
    // Overlays fitted to a landscape photo are used untransposed only when wider than tall.
    EXPECT_GT(full->width(), full->height()) << name;
    EXPECT_LT(small->width(), full->width()) << name;
    EXPECT_NEAR(double(small->width()) / small->height(), double(full->width()) / full->height(),
                0.02)
        << name;
  }
}

TEST_F(ResourcesTest, HatchingPapersAndTheCharcoalGrainTileSeamlessly) {
  std::vector<std::string> names = R::hatchingPapers();
  ASSERT_EQ(names.size(), 6u);
  names.push_back(R::kCharcoalGrain);
  for (const std::string& name : names)
    if (const auto paper = load(name)) expectSeamless(*paper);
}

TEST_F(ResourcesTest, HatchingPapersAreLightPaperWithDarkStrokes) {
  // The pencil looks stretch the contrast around a paper level of 250/255: the paper must
  // be near it and the strokes well below.
  for (const std::string& name : R::hatchingPapers()) {
    const auto paper = load(name);
    if (!paper) continue;
    int darkest = 255, lightest = 0;
    for (int y = 0; y < paper->height(); y += 3)
      for (int x = 0; x < paper->width(); x += 3) {
        darkest = std::min<int>(darkest, paper->at(x, y)[0]);
        lightest = std::max<int>(lightest, paper->at(x, y)[0]);
      }
    EXPECT_GE(lightest, 240) << name;
    EXPECT_LE(darkest, 200) << name;
  }
}

TEST_F(ResourcesTest, ToneCurveCoversEveryLevelAndRises) {
  const auto curve = load(R::kToneCurve);
  ASSERT_TRUE(curve);
  // The colour-pencil look reads pixel j of the first row for every level j up to 255.
  ASSERT_GE(curve->width(), R::kToneCurveMinimumLength);
  EXPECT_EQ(curve->at(0, 0)[0], 0);
  EXPECT_GE(curve->at(255, 0)[0], 250);
  for (int j = 1; j < 256; ++j)
    EXPECT_GE(curve->at(j, 0)[0], curve->at(j - 1, 0)[0]) << "level " << j;
}

TEST_F(ResourcesTest, OtherSketchTexturesDecode) {
  const auto charcoal = load(R::kCharcoalGrain);
  const auto paper = load(R::kOldPaper);
  ASSERT_TRUE(charcoal && paper);
  // The charcoal looks add the grain to the tone: it must be dark on the whole.
  double sum = 0;
  for (int y = 0; y < charcoal->height(); y += 4)
    for (int x = 0; x < charcoal->width(); x += 4)
      sum += charcoal->at(x, y)[1];
  EXPECT_LT(sum / ((charcoal->height() / 4.0) * (charcoal->width() / 4.0)), 100.0);
  EXPECT_GT(paper->width(), 0);
}

TEST_F(ResourcesTest, BrushesAreGreyStampsDarkWhereTheyPaint) {
  for (const char* name : R::kBrushStrokes) {
    const auto brush = load(name);
    if (!brush) continue;
    EXPECT_TRUE(brush->opaque()) << name;
    bool paintsFully = false, borderClear = true, grey = true;
    for (int y = 0; y < brush->height(); ++y)
      for (int x = 0; x < brush->width(); ++x) {
        const uint8_t* p = brush->at(x, y);
        grey = grey && std::abs(p[0] - p[1]) <= 2 && std::abs(p[2] - p[1]) <= 2;
        paintsFully = paintsFully || p[1] <= 10; // the brush kernel reads the green byte
        const bool border = x == 0 || y == 0 || x == brush->width() - 1 || y == brush->height() - 1;
        if (border && p[1] < 245) borderClear = false;
      }
    EXPECT_TRUE(grey) << name;
    EXPECT_TRUE(paintsFully) << name;
    EXPECT_TRUE(borderClear) << name << ": a stamp must fade out before its edges";
  }
}

TEST_F(ResourcesTest, SamplePhotoDecodes) {
  const auto photo = load(R::kSamplePhoto);
  ASSERT_TRUE(photo);
  EXPECT_GT(photo->width(), photo->height());
  EXPECT_GE(photo->height(), 600);
}

// The shape of each catalogue frame's image set: square corners as thick as the edges, and
// edges that repeat where the frame effect overlaps one tile with the next.
TEST_F(ResourcesTest, EveryFrameImageSetIsCompleteAndTiles) {
  const auto sets = R::frameSets();
  ASSERT_EQ(sets.size(), 41u);
  for (const R::FrameSet& set : sets) {
    SCOPED_TRACE("gallery " + std::to_string(set.galleryIndex) + " frame " +
                 std::to_string(set.frameIndex));
    std::vector<std::optional<Picture>> pieces;
    for (const char* piece : R::kFramePieces)
      pieces.push_back(load(R::framePieceName(set.frameIndex, set.galleryIndex, piece)));
    if (std::any_of(pieces.begin(), pieces.end(), [](const auto& p) { return !p; })) continue;
    const Picture &ul = *pieces[0], &u = *pieces[1], &l = *pieces[3], &d = *pieces[6];
    const int thickness = ul.width();
    for (int corner : {0, 2, 5, 7}) {
      EXPECT_EQ(pieces[corner]->width(), thickness);
      EXPECT_EQ(pieces[corner]->height(), thickness);
    }
    const int length = u.width();
    EXPECT_EQ(length % 4, 0) << "the overlap is a whole quarter of an edge";
    for (int edge : {1, 6}) {
      EXPECT_EQ(pieces[edge]->height(), thickness);
      EXPECT_EQ(pieces[edge]->width(), length);
    }
    for (int edge : {3, 4}) {
      EXPECT_EQ(pieces[edge]->width(), thickness);
      EXPECT_EQ(pieces[edge]->height(), length);
    }
    for (const auto& piece : pieces) {
      if (!piece->opaque()) {
        EXPECT_EQ(R::extension(piece->path), "png") << piece->path << ": JPEG has no alpha";
      }
    }

    expectRepeats(u, true);
    expectRepeats(d, true);
    expectRepeats(l, false);
    expectRepeats(*pieces[4], false);
  }
}

// Names are looked up as JPEG first: a picture left over in the other format (from a build
// in which it was written differently) would hide the new art or go stale beside it.
TEST_F(ResourcesTest, NoPictureExistsAsBothJpegAndPng) {
  namespace fs = std::filesystem;
  const fs::path folder = foundation::Bundle::mainBundle().resourcePath();
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".png") continue;
    fs::path twin = entry.path();
    twin.replace_extension(".jpg");
    EXPECT_FALSE(fs::exists(twin)) << twin;
  }
}

TEST_F(ResourcesTest, EveryFrameHasAJpegThumbnailOfTheSmallPreviewSize) {
  for (const CatalogueRow& row : CatalogueTable::rows()) {
    if (row.kind != CatalogueKind::Frame) continue;
    const auto frame = PP_OV_Frame::buildFromCatalogueRow(row);
    ASSERT_TRUE(frame->has_custom_preview_file()) << row.displayName;
    const auto thumbnail = load(frame->custom_preview_file() + ".jpg");
    if (!thumbnail) continue;
    EXPECT_EQ(thumbnail->width(), R::kFrameThumbnailWidth) << row.displayName;
    EXPECT_EQ(thumbnail->height(), R::kFrameThumbnailHeight) << row.displayName;
  }
}

// ---- interface art ------------------------------------------------------------------------

// Three-part skins: the prefix (with its variant suffix) of every left, centre and right set
// the controls draw.
const std::vector<std::pair<std::string, std::string>> kThreePartSkins = {
    {"adjuster_bar", ""}, {"adjuster_bar_on", ""}, {"slider_input", ""}, {"button", ""},
    {"progress", ""},     {"progress", "_fill"},   {"btn", ""},          {"btn", "_big"},
    {"text", ""},         {"text", "_hl"},         {"scroll_bar", ""},   {"scroll_bar", "_vert"},
    {"scroll_btn", ""},   {"scroll_btn", "_vert"}, {"ws_button", ""},    {"ws_button_accent", ""},
    {"tab", ""},          {"tab", "_on"}};

// Single pictures loaded by name: control parts, cell art, icons, cursors, window art. (The
// parameter panel's "apply" and "filter_toolbar_remove_frame" carry their titles as text and
// are drawn by the application.)
const std::vector<std::string> kInterfacePictures = {
    // sliders, buttons, fields
    "adjuster_tumb", "adjuster_tumb_on", "minus", "minus_on", "plus", "plus_on", "dropdown_arrow",
    "search_btn", "close_btn", "dialog_close", "top_bar", "ws_checkbox", "ws_checkbox_tick",
    // strip cells and pop-over list
    "frame_preview_effect", "frame_preview_selected", "preset_cell_on", "preset_cell_off",
    "star_on", "star_off", "delete_preset", "edit_preset", "check_b", "check_y", "title_stroke",
    // nine-part panels (the right columns of "adj" and "drawing" repeat their centres)
    "adj_left_top", "adj_center_top", "adj_left_center", "adj_center_center", "adj_left_bottom",
    "adj_center_bottm", "adj_left_top_s", "adj_center_top_s", "dialog_left_top",
    "dialog_center_top", "dialog_right_top", "dialog_left_center", "dialog_center_center",
    "dialog_right_center", "dialog_left_bottom", "dialog_center_bottom", "dialog_right_bottom",
    "not_left_top", "not_center_top", "not_right_top", "drawing_left_center",
    "drawing_center_center",
    // scroll bars, page dots, information windows
    "scroll_back", "scroll_back_vert", "paging", "paging_active", "Shtrih", "logo", "Screen1",
    "Screen2", "Screen3", "Screen4", "welcome_page1", "welcome_page2", "welcome_page3",
    // canvas and mask painter
    "target_cursor", "crop_resize_cursor_l", "crop_resize_cursor_r", "clone_target_cursor",
    "drawing_preset_ring", "drawing_preview_well", "slider_square",
    // main window
    "top_bar_bottom", "shadow_left", "shadow_right", "back_dark_grey", "back_grey",
    "back_medium_grey", "back_light_grey", "lock_on", "lock_off", "rotate_on", "rotate_off",
    // effect browser
    "effects_tab_on", "effects_tab_off", "frames_tab_on", "frames_tab_off", "presets_tab_on",
    "presets_tab_off", "favorites", "favorites_clicked",
    // effect parameter and adjustment panels
    "filter_toolbar_crosshair", "filter_toolbar_draw", "filter_toolbar_hide_mask",
    "filter_toolbar_hide_mask_on", "adjusters_on", "adjusters_off", "levels_on", "levels_off",
    "sharpen_on", "sharpen_off", "shadows_on", "shadows_off"};

TEST_F(ResourcesTest, EveryPictureTheInterfaceLoadsResolvesAndDecodes) {
  std::vector<std::string> names = kInterfacePictures;
  for (const char* icon : {"drawing_paint", "drawing_erase", "drawing_hand", "drawing_show_mask",
                           "drawing_invert", "drawing_clear", "drawing_recent_mask"}) {
    names.push_back(icon);
    names.push_back(std::string(icon) + "_on");
  }
  for (int i = 0; i < 12; ++i)
    names.push_back("drawing_preset_" + std::to_string(i));
  for (const std::string& name : names)
    if (const auto picture = load(name)) {
      EXPECT_GT(picture->width() * picture->height(), 0) << name;
    }
}

// A three-part image is stretched along one axis only: its pieces must share the other side.
TEST_F(ResourcesTest, ThreePartSkinsAreCompleteAndLineUp) {
  for (const auto& [prefix, suffix] : kThreePartSkins) {
    const bool vertical = suffix == "_vert";
    const auto left = load(prefix + "_left" + suffix);
    const auto center = load(prefix + "_center" + suffix);
    const auto right = load(prefix + (prefix == "tab" ? "_right_right" : "_right") + suffix);
    if (!left || !center || !right) continue;
    for (const Picture* piece : {&*center, &*right})
      EXPECT_EQ(vertical ? piece->width() : piece->height(),
                vertical ? left->width() : left->height())
          << piece->path;
  }
}

// The canvas backgrounds are tiled as pattern colours; the side shadows darken towards the
// window's edges.
TEST_F(ResourcesTest, CanvasBackgroundsTileAndShadowsDarkenTheEdges) {
  for (const char* name : {"back_dark_grey", "back_grey", "back_medium_grey", "back_light_grey"})
    if (const auto pattern = load(name)) {
      EXPECT_TRUE(pattern->opaque()) << name;
      expectSeamless(*pattern);
    }
  const auto left = load("shadow_left");
  const auto right = load("shadow_right");
  ASSERT_TRUE(left && right);
  EXPECT_GT(meanAlpha(*left, 0, true), meanAlpha(*left, left->width() - 1, true) + 50);
  EXPECT_GT(meanAlpha(*right, right->width() - 1, true), meanAlpha(*right, 0, true) + 50);
}

// A tab or box swaps its on and off pictures in place: each pair has one size.
TEST_F(ResourcesTest, OnAndOffPicturesOfAButtonShareTheirSize) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"effects_tab_on", "effects_tab_off"},
      {"frames_tab_on", "frames_tab_off"},
      {"presets_tab_on", "presets_tab_off"},
      {"favorites_clicked", "favorites"},
      {"adjusters_on", "adjusters_off"},
      {"levels_on", "levels_off"},
      {"sharpen_on", "sharpen_off"},
      {"shadows_on", "shadows_off"},
      {"lock_on", "lock_off"},
      {"rotate_on", "rotate_off"},
      {"filter_toolbar_hide_mask_on", "filter_toolbar_hide_mask"}};
  for (const auto& [on, off] : pairs) {
    const auto a = load(on), b = load(off);
    if (!a || !b) continue;
    EXPECT_EQ(a->width(), b->width()) << on;
    EXPECT_EQ(a->height(), b->height()) << on;
  }
}

} // namespace
