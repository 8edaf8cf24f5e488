#pragma once

#include <optional>
#include <string>
#include <vector>

// How a catalogue entry is built.
enum class CatalogueKind {
  Look,    // an effect class built with init(index) and, for multi-look classes, set_type
  Overlay, // PP_ImageFilter built with its name, overlay picture, blend mode and category
  Frame    // PP_OV_Frame built with init(index) and then setup_name(...)
};

const char* catalogueKindName(CatalogueKind kind); // "look", "overlay", "frame"

// The literals an overlay-image look is built with (besides its name and category).
struct OverlayLiterals {
  std::string imageName; // picture file with extension, e.g. "Crosspro-5.jpg"
  int blendMode = 0;     // 1 .. 41
};

// The arguments of a frame's setup (besides its name and category).
struct FrameSetup {
  int galleryIndex = 0;
  int frameIndex = 0;
  bool imageUnderFrame = false;
  bool simpleFrame = false;
  float scale = 1.0f;
};

// One row of the catalogue: the class to build, how to build it, and the display name
// and category the entry carries. For overlays and frames the name and category are
// what the row passes to the class; for built-in looks they are what the class reports
// for the row's type, recorded here so that an entry whose class is not built yet can
// still show them.
struct CatalogueRow {
  int index = 0;
  std::string className;
  std::optional<int> type; // the set_type value, when the row sends one
  CatalogueKind kind = CatalogueKind::Look;
  std::string displayName;
  std::string category;
  OverlayLiterals overlay; // Overlay rows only
  FrameSetup frame;        // Frame rows only
};

// The fixed, ordered table of all catalogue entries (213 rows; row k has index k).
class CatalogueTable {
public:
  static constexpr int kEntryCount = 213;
  static constexpr int kNonFrameCount = 172;

  static const std::vector<CatalogueRow>& rows();
  static const CatalogueRow& row(int index); // index must be 0 .. kEntryCount - 1
};
