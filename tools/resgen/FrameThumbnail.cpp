/*
 * Makes a frame's thumbnail: reads the frame's piece images from disk, takes its layout from the
 * catalogue and hands both, with the shared sample photo, to the frame effect. The piece files
 * must be in the folder before render is called. Failure travels as a null image, and render gives
 * up at the first piece it cannot read.
 */
#include "FrameThumbnail.h"

#include "SampleScene.h"

#include "effects/PP_OV_Frame.h"
#include "engine/CatalogueTable.h"
#include "platform/graphics/NSImage.h"
#include "platform/imageio/ImageSource.h"

#include <cstdio>
#include <filesystem>

namespace {

graphics::ImageRef readPiece(const std::string& folder, const std::string& name) {
  std::string path = folder + "/" + name + ".jpg";
  // The .png path is taken without a check, so when neither file exists the error message names
  // the .png.
  if (!std::filesystem::exists(path)) path = folder + "/" + name + ".png";
  auto source = imageio::ImageSource::createWithPath(path);
  graphics::ImageRef image = source ? source->imageAtIndex(0) : nullptr;
  if (!image) std::fprintf(stderr, "resgen: cannot read the frame piece %s\n", path.c_str());
  return image;
}

PP_OV_Frame::Layout layoutOf(const ResourceNames::FrameSet& set) {
  for (const CatalogueRow& row : CatalogueTable::rows())
    if (row.kind == CatalogueKind::Frame && row.frame.galleryIndex == set.galleryIndex &&
        row.frame.frameIndex == set.frameIndex)
      return {row.frame.imageUnderFrame, row.frame.simpleFrame, row.frame.scale};
  // A set with no catalogue row is not an error: it is rendered with a default Layout.
  return {};
}

} // namespace

graphics::ImageRef FrameThumbnail::samplePhoto() {
  static const graphics::ImageRef photo = SampleScene::paint().toImage(false);
  return photo;
}

graphics::ImageRef FrameThumbnail::render(const ResourceNames::FrameSet& set,
                                          const std::string& folder) {
  PP_OV_Frame::Pieces pieces;
  for (size_t i = 0; i < pieces.size(); ++i) {
    pieces[i] = readPiece(folder, ResourceNames::framePieceName(set.frameIndex, set.galleryIndex,
                                                                ResourceNames::kFramePieces[i]));
    if (!pieces[i]) return nullptr;
  }
  const auto source = graphics::NSImage::imageWithCGImage(samplePhoto());
  if (!source) return nullptr;
  const auto framed = PP_OV_Frame::renderFramed(*source, pieces, layoutOf(set), 2.0, true, 1.0);
  const graphics::ImageRef bitmap = framed ? framed->CGImage() : nullptr;
  return bitmap ? bitmap->converted(graphics::PixelLayout::RGBX8) : nullptr;
}
