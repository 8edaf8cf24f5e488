#pragma once

#include <array>
#include <string>
#include <vector>

// The pictures that looks and frames load from the resources folder, under the names
// they load them by. The resource generator writes exactly these pictures and a test
// checks that each one resolves and decodes, so code that loads a picture takes its name
// from here.
//
// Names without an extension are looked up as ".jpg" first, then as ".png".
class ResourceNames {
public:
  // Preview runs load a smaller twin: "Vignette2" → "Vignette2_small",
  // "Crosspro-5.jpg" → "Crosspro-5_small.jpg".
  static constexpr const char* kSmallSuffix = "_small";
  // The optional portrait variant of an overlay-image look's picture.
  static constexpr const char* kPortraitSuffix = "_v";

  // ---- overlays of the multi-look classes (base names) --------------------------------------
  static constexpr const char* kRedPosterPaper = "red_poster_paper";
  static constexpr const char* kGrungeRays = "grunge_rays";
  static constexpr const char* kWallTexture = "wall_texture";
  static constexpr const char* kRetro1Overlay = "retro_1_overlayer";
  static constexpr const char* kRetro2Overlay = "retro_2_overlayer";
  static constexpr const char* kRetro3Overlay = "retro_3_overlayer";
  static constexpr const char* kPaloroidOverlay = "paloroid_overlayer";
  static constexpr const char* kRedOverlay = "red";
  // Overlays read at their own size, beside a blurred copy of the image.
  static constexpr const char* kLomoOverlay = "lomo_overlayer";
  static constexpr const char* kHorrorOverlay = "horror";
  // The old-camera look's vignette (also an overlay-image look's picture).
  static constexpr const char* kOldCameraVignette = "Vignette2";

  // ---- brushes and sketch textures (file names) ---------------------------------------------
  static constexpr std::array<const char*, 4> kBrushStrokes = {
      "brushStroke1.png", "brushStroke2.png", "brushStroke3.png", "brushStroke4.png"};
  // Hatching papers of the pencil looks, dark, middle and light tone band.
  static constexpr const char* kPencilCross = "Scpaper-crs_2x.jpg";
  static constexpr const char* kPencilOblique = "Scpaper-obl_2x.jpg";
  static constexpr const char* kPencilVertical = "Scpaper-vert2_2x.jpg";
  // The colour-pencil look's papers, same bands.
  static constexpr const char* kColourPencilCross = "Scpaper-crs1_2x.jpg";
  static constexpr const char* kColourPencilOblique = "Scpaper-obl1_2x.jpg";
  static constexpr const char* kColourPencilVertical = "Scpaper-vert21_2x.jpg";
  static constexpr const char* kCharcoalGrain = "Scetch_black.jpg";
  static constexpr const char* kOldPaper = "pf_old_paper.jpg";
  // A tone curve read by brightness: pixel j of the first row is the new level of level j.
  static constexpr const char* kToneCurve = "gradient.png";
  static constexpr int kToneCurveMinimumLength = 256;

  // A synthetic photo for demos and tests.
  static constexpr const char* kSamplePhoto = "sample_photo.jpg";

  // ---- frames -------------------------------------------------------------------------------
  // The eight pieces of a frame's image set: corners and edges, in this order.
  static constexpr std::array<const char*, 8> kFramePieces = {"ul", "u",  "ur", "l",
                                                              "r",  "dl", "d",  "dr"};
  // Frame thumbnails are this size, and always JPEG.
  static constexpr int kFrameThumbnailWidth = 176;
  static constexpr int kFrameThumbnailHeight = 132;

  struct FrameSet {
    int galleryIndex = 0;
    int frameIndex = 0;
    bool operator==(const FrameSet&) const = default;
  };
  // The image sets the catalogue's frames use, in catalogue order.
  static std::vector<FrameSet> frameSets();
  // "f<frame>_g<gallery>_<piece>", without an extension (found as ".jpg" or ".png").
  static std::string framePieceName(long frameIndex, long galleryIndex, const std::string& piece);
  // "f<frame>_g<gallery>_preview", without an extension (the thumbnail is ".jpg").
  static std::string framePreviewName(long frameIndex, long galleryIndex);

  // ---- lists --------------------------------------------------------------------------------
  // The distinct pictures of the catalogue's overlay-image looks, e.g. "Crosspro-5.jpg".
  static std::vector<std::string> overlayLookPictures();
  // Base names of the multi-look overlays, then of the two blurred-copy overlays.
  static std::vector<std::string> multiLookOverlays();
  static std::vector<std::string> blurredCopyOverlays();
  // The six hatching papers, which tile seamlessly.
  static std::vector<std::string> hatchingPapers();

  // "Crosspro-5.jpg" → "Crosspro-5"; the text before the first ".".
  static std::string stem(const std::string& name);
  // "Crosspro-5.jpg" → "jpg"; empty without a ".".
  static std::string extension(const std::string& name);
  // The stem with `suffix` appended, and the extension kept.
  static std::string withSuffix(const std::string& name, const std::string& suffix);
  static std::string smallTwin(const std::string& name) { return withSuffix(name, kSmallSuffix); }
};
