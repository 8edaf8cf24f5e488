#pragma once

#include "effects/caches/FramePieceCache.h"
#include "engine/PostProcess.h"
#include "platform/graphics/Image.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct CatalogueRow;

// A decorative border around the whole image, drawn from the eight pieces of one image
// set: four corners and four edges that are tiled along the sides with faded overlaps, so
// one set fits images of any size. The border either surrounds the image (the canvas
// grows by the border on every side) or lies over the image's edge.
class PP_OV_Frame : public PostProcess {
public:
  // The pieces of an image set, in the order of ResourceNames::kFramePieces; null where a
  // piece is missing.
  enum PieceIndex {
    kUpperLeft,
    kTop,
    kUpperRight,
    kLeft,
    kRight,
    kLowerLeft,
    kBottom,
    kLowerRight
  };
  using Pieces = std::array<graphics::ImageRef, 8>;

  struct Layout {
    bool imageUnderFrame = false; // the border lies over the image: canvas = image size
    bool simpleFrame = false;     // edges are plain tiles, without end pieces at the corners
    float scale = 1.0f;           // relative thickness of the border
  };

  // Thumbnails and small previews are this size.
  static constexpr int kSmallPreviewWidth = 176;
  static constexpr int kSmallPreviewHeight = 132;

  // The catalogue's builder: init(index), then setup_name with the row's frame set-up.
  static std::unique_ptr<PostProcess> buildFromCatalogueRow(const CatalogueRow& row);

  void setup_name(const std::string& name, const std::string& category, long gallery_index,
                  long frame_index, bool image_under_frame, bool simple_frame, float scale);

  std::string get_name() const override { return m_name; }
  std::string get_categorie() const override { return m_category; }
  const std::string& name() const { return m_name; }
  const std::string& category() const { return m_category; }
  long gal_idx() const { return m_gal_idx; }
  long frame_idx() const { return m_frame_idx; }
  Layout layout() const { return {m_image_under_frame, m_simple_frame, m_scale}; }

  bool isFrame() const override { return true; }
  bool has_custom_process_function() const override { return true; }
  // Whether the thumbnail file exists: it is looked up as JPEG only, the one format it is
  // loaded in, so a frame never claims a thumbnail that cannot be shown.
  // A thumbnail once set stays: a later render of the frame never replaces it.
  void setPreviewImage(ImagePtr image) override;
  bool has_custom_preview_file() const override;
  // "f<frame>_g<gallery>_preview".
  std::string custom_preview_file() const override;
  bool preview_needs_frame() const override { return true; }
  bool preview_view_needs_frame() const override { return false; }

  // "Width", 50 .. 200, default 100: the border's thickness in percent.
  PostProcessParameter* param_1() override;

  // The piece ("ul", "u", ...) of this frame's image set from the resources, ".jpg" before
  // ".png". A piece that is missing or does not decode is null, with a line on standard error.
  graphics::ImageRef load_image(const std::string& piece) const;
  Pieces loadPieces() const;
  // This frame's pieces with the strips made from them, from the shared cache when the
  // files have not changed since they were last read.
  std::shared_ptr<const FramePieceCache::Set> loadPieceSet() const;

  // A strip of `piece` with one end faded out over `g` pixels (integer arithmetic):
  //   side 0: the left `size` columns, fading out at its right end;
  //   side 1: the right `size` columns (shifted right by one pixel), fading in at its left;
  //   side 2: the top `size` rows, fading out at the bottom;
  //   side 3: the bottom `size` rows, fading in at the top.
  // Premultiplied A,R,G,B. Null for a null piece; an unknown side or a size below 1 gives
  // nothing either.
  static graphics::ImageRef makeGradientedImage(const graphics::ImageRef& piece, int side, long g,
                                                long size);

  // Where the tiles of an edge start: an odd count of tiles `step` apart, centred on the
  // edge, each overlapping the one before by `overlap`. Empty when step is not positive.
  static std::vector<double> tileOrigins(double edgeLength, double step, double overlap);

  // The framed image. `widthFactor` scales the border (the width parameter ÷ 100; 2 for
  // thumbnails); `progress` is told 0, 5, 10, 20, 35, 50, 70 and 90 per cent along the way and
  // stops the drawing (null result) by answering false. Null when the canvas cannot be made.
  static ImagePtr renderFramed(const graphics::NSImage& source, const Pieces& pieces,
                               const Layout& layout, double widthFactor, bool smallPreview,
                               double screenScale,
                               const std::function<bool(int percent)>& progress = {});
  static ImagePtr renderFramed(const graphics::NSImage& source, const FramePieceCache::Set& set,
                               const Layout& layout, double widthFactor, bool smallPreview,
                               double screenScale,
                               const std::function<bool(int percent)>& progress = {});

  ImagePtr custom_process_function() override;

private:
  // The piece's file, ".jpg" before ".png"; nothing when neither is there.
  std::optional<std::string> piecePath(const std::string& piece) const;

  std::string m_name;
  std::string m_category;
  long m_gal_idx = 0;
  long m_frame_idx = 0;
  bool m_image_under_frame = false;
  bool m_simple_frame = false;
  float m_scale = 1.0f;
};
