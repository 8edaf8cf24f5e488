/*
 * Stores an editable surface as tiles behind shared pointers. image() copies the pointers, not the
 * bytes, into a snapshot that the returned image reads from. Writes go tile by tile through
 * writableTile, which allocates a missing tile and copies one that a snapshot still shares. Tiles
 * are counted from the bottom-left pixel of the extent, and those at the right and top edges are
 * cut to fit, so rows in a tile are packed at the tile's own width.
 */
#include "platform/coreimage/CIImageAccumulator.h"

#include "platform/coreimage/PixelCodec.h"
#include "platform/coreimage/ScratchBuffer.h"

#include <algorithm>

namespace coreimage {
namespace {

// Sets the unit of copying: a write to a shared full tile duplicates 256 × 256 pixels, which is
// 512 KiB in RGBA16, however small the change.
constexpr int kTileSide = 256;

using graphics::PixelLayout;

// The tiles of one snapshot and how to read them.
struct Snapshot {
  PixelRect pixels;
  PixelLayout format;
  int columns;
  // Shared with the accumulator until it next writes to a tile; a null entry reads as transparent.
  std::vector<std::shared_ptr<std::vector<uint8_t>>> tiles;

  int bytesPerPixel() const { return graphics::bytesPerPixel(format); }

  // The tile holding (x, y), the tile's corner and width.
  const std::vector<uint8_t>* tileAt(int x, int y, int& tileX, int& tileY, int& width) const {
    // (x, y) must lie inside `pixels`, as nothing is checked here. With pixels.x = 10, x = 300
    // gives column 290 / 256 = 1, whose left edge is 10 + 256 = 266.
    const int column = (x - pixels.x) / kTileSide, row = (y - pixels.y) / kTileSide;
    tileX = pixels.x + column * kTileSide, tileY = pixels.y + row * kTileSide;
    // The last column may be narrower: a surface 300 pixels wide has a second tile of width 44,
    // and row offsets must use that width.
    width = std::min(kTileSide, pixels.maxX() - tileX);
    return tiles[size_t(row) * columns + column].get();
  }

  Pixel pixel(int x, int y) const {
    int tileX, tileY, width;
    const std::vector<uint8_t>* tile = tileAt(x, y, tileX, tileY, width);
    if (!tile) return {};
    const size_t offset = (size_t(y - tileY) * width + (x - tileX)) * bytesPerPixel();
    return detail::decodePixel(format, tile->data() + offset);
  }

  void render(const PixelRect& region, float* rgba) const {
    for (int y = region.y; y < region.maxY(); ++y) {
      float* out = rgba + size_t(y - region.y) * region.width * 4;
      // Each pass handles the run that lies in one tile. On a surface starting at 0, x from 200 to
      // 600 is read as runs of 56, 256 and 88 pixels.
      for (int x = region.x; x < region.maxX();) {
        int tileX, tileY, width;
        const std::vector<uint8_t>* tile = tileAt(x, y, tileX, tileY, width);
        const int count = std::min(region.maxX(), tileX + width) - x;
        if (tile) {
          const size_t offset = (size_t(y - tileY) * width + (x - tileX)) * bytesPerPixel();
          detail::decodeRow(format, tile->data() + offset, count, out);
        } else {
          std::fill(out, out + size_t(count) * 4, 0.0f);
        }
        out += size_t(count) * 4;
        x += count;
      }
    }
  }
};

} // namespace

std::unique_ptr<CIImageAccumulator>
CIImageAccumulator::imageAccumulatorWithExtent(const graphics::Rect& extent, PixelLayout format) {
  if (format != PixelLayout::RGBA16 && format != PixelLayout::ARGB8) return nullptr;
  if (isInfinite(extent)) return nullptr;
  const PixelRect pixels = PixelRect::pixelsCentredIn(extent);
  if (!graphics::isValidBitmapGeometry(pixels.width, pixels.height, format,
                                       size_t(pixels.width) * graphics::bytesPerPixel(format)))
    return nullptr;
  return std::unique_ptr<CIImageAccumulator>(new CIImageAccumulator(pixels, format));
}

// Division rounds up so that a partial tile gets its own column or row: 300 pixels need (300 +
// 255) / 256 = 2. The tile pointers start null, so pixel memory is taken only when a tile is first
// written. tiles_ is sized from columns_ and rows_, which must stay declared before it.
CIImageAccumulator::CIImageAccumulator(const PixelRect& pixels, PixelLayout format)
    : pixels_(pixels), extent_(pixels.rect()), format_(format),
      columns_((pixels.width + kTileSide - 1) / kTileSide),
      rows_((pixels.height + kTileSide - 1) / kTileSide), tiles_(size_t(columns_) * rows_) {}

PixelRect CIImageAccumulator::tileRect(int column, int row) const {
  const PixelRect tile{pixels_.x + column * kTileSide, pixels_.y + row * kTileSide, kTileSide,
                       kTileSide};
  return tile.intersection(pixels_);
}

CIImageRef CIImageAccumulator::image() const {
  // Copying the pointers raises their use counts, which is how writableTile learns that a tile is
  // shared. The image owns the snapshot, so it may outlive the accumulator.
  auto snapshot = std::make_shared<const Snapshot>(Snapshot{pixels_, format_, columns_, tiles_});
  return CIImage::imageWithExtent(
      extent_, [snapshot](const PixelRect& region, float* rgba) { snapshot->render(region, rgba); },
      [snapshot](int x, int y) { return snapshot->pixel(x, y); });
}

void CIImageAccumulator::setImage(const CIImageRef& image) {
  writeRegion(image, pixels_);
}

void CIImageAccumulator::setImage(const CIImageRef& image, const graphics::Rect& dirtyRect) {
  if (dirtyRect.isEmpty()) return;
  // Rounded outwards first, so a pixel that is touched but whose centre is not covered is still
  // written: x from 0.6 to 1.2 becomes 0 to 2, pixels 0 and 1.
  const graphics::Rect touched = dirtyRect.standardized().intersection(extent_).integral();
  writeRegion(image, PixelRect::pixelsCentredIn(touched));
}

std::vector<uint8_t>& CIImageAccumulator::writableTile(size_t index, const PixelRect& rect) {
  TileBytes& tile = tiles_[index];
  if (!tile) {
    // The new bytes are zero, so the part of the tile that the caller does not write stays
    // transparent.
    tile = std::make_shared<std::vector<uint8_t>>(size_t(rect.area()) *
                                                  graphics::bytesPerPixel(format_));
  } else if (tile.use_count() > 1) {
    // A snapshot still reads this tile: write into a copy.
    tile = std::make_shared<std::vector<uint8_t>>(*tile);
  }
  return *tile;
}

void CIImageAccumulator::writeRegion(const CIImageRef& image, const PixelRect& dirty) {
  const PixelRect region = dirty.intersection(pixels_);
  if (region.isEmpty()) return;
  // A null image clears the region, since the empty image renders as transparent.
  const CIImageRef source = image ? image : CIImage::emptyImage();
  const int bytesPerPixel = graphics::bytesPerPixel(format_);
  detail::ScratchBuffer rgba(size_t(kTileSide) * kTileSide * 4);
  const int firstColumn = (region.x - pixels_.x) / kTileSide;
  // maxX() is exclusive, hence the - 1: a region ending at 256 on a surface starting at 0 stays in
  // column 0.
  const int lastColumn = (region.maxX() - 1 - pixels_.x) / kTileSide;
  const int firstRow = (region.y - pixels_.y) / kTileSide;
  const int lastRow = (region.maxY() - 1 - pixels_.y) / kTileSide;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = firstColumn; column <= lastColumn; ++column) {
      const PixelRect tile = tileRect(column, row);
      const PixelRect part = tile.intersection(region);
      source->render(part, rgba.data());
      // If the source reads a snapshot of this accumulator, the tile is shared and a copy comes
      // back. The old bytes stay as they were, so a later tile whose pixels depend on this one, as
      // in a blur, still reads the contents from before the write.
      std::vector<uint8_t>& bytes = writableTile(size_t(row) * columns_ + column, tile);
      for (int j = 0; j < part.height; ++j) {
        // The part's corner is placed within the tile, not the surface, using the tile's width for
        // the row step.
        const size_t offset =
            (size_t(part.y - tile.y + j) * tile.width + (part.x - tile.x)) * bytesPerPixel;
        detail::encodeRow(format_, rgba.data() + size_t(j) * part.width * 4, part.width,
                          bytes.data() + offset);
      }
    }
  }
}

} // namespace coreimage
