/*
 * Builds the names under which pictures are looked up, by scanning the catalogue's rows or by
 * joining and splitting strings. Nothing here keeps state. framePreviewName goes through
 * framePieceName, and withSuffix through stem and extension, so a change to one of those inner
 * rules also changes the names built on it.
 */
#include "engine/ResourceNames.h"

#include "engine/CatalogueTable.h"

#include <algorithm>

std::vector<ResourceNames::FrameSet> ResourceNames::frameSets() {
  std::vector<FrameSet> sets;
  // Frame rows are taken one for one: two rows with the same pair of indices give two entries.
  for (const CatalogueRow& row : CatalogueTable::rows())
    if (row.kind == CatalogueKind::Frame)
      sets.push_back({row.frame.galleryIndex, row.frame.frameIndex});
  return sets;
}

std::string ResourceNames::framePieceName(long frameIndex, long galleryIndex,
                                          const std::string& piece) {
  return "f" + std::to_string(frameIndex) + "_g" + std::to_string(galleryIndex) + "_" + piece;
}

std::string ResourceNames::framePreviewName(long frameIndex, long galleryIndex) {
  return framePieceName(frameIndex, galleryIndex, "preview");
}

std::vector<std::string> ResourceNames::overlayLookPictures() {
  std::vector<std::string> names;
  // Looks that share a picture list it once, at the place of the first row using it; searching the
  // vector keeps catalogue order.
  for (const CatalogueRow& row : CatalogueTable::rows())
    if (row.kind == CatalogueKind::Overlay &&
        std::find(names.begin(), names.end(), row.overlay.imageName) == names.end())
      names.push_back(row.overlay.imageName);
  return names;
}

std::vector<std::string> ResourceNames::multiLookOverlays() {
  return {kRedPosterPaper, kGrungeRays,    kWallTexture,     kRetro1Overlay,
          kRetro2Overlay,  kRetro3Overlay, kPaloroidOverlay, kRedOverlay};
}

std::vector<std::string> ResourceNames::blurredCopyOverlays() {
  return {kLomoOverlay, kHorrorOverlay};
}

std::vector<std::string> ResourceNames::hatchingPapers() {
  return {kPencilCross,       kPencilOblique,       kPencilVertical,
          kColourPencilCross, kColourPencilOblique, kColourPencilVertical};
}

std::string ResourceNames::stem(const std::string& name) {
  // Without a dot, find gives npos and substr then returns the whole name.
  return name.substr(0, name.find('.'));
}

std::string ResourceNames::extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string ResourceNames::withSuffix(const std::string& name, const std::string& suffix) {
  const std::string ext = extension(name);
  // The empty check keeps a name without an extension from gaining a trailing dot.
  return stem(name) + suffix + (ext.empty() ? "" : "." + ext);
}
