/*
 * Counts a photo's pixels into luminance, red, green and blue tables. build finds where the colour
 * bytes lie, converting the image first if its layout is not listed, then countAll splits the rows
 * into bands that each fill a table set of their own. The sets are added up and only the totals
 * are capped.
 */
#include "app/HistogramTables.h"

#include "platform/foundation/ParallelRows.h"

#include <algorithm>
#include <vector>

namespace app {

namespace {

// Byte offsets of red, green and blue in a 4-byte pixel.
struct ChannelOffsets {
  int red, green, blue;
};

// Returns false, with offsets untouched, for a layout not listed; build then converts to RGBA8.
// The fourth byte is never read, so a pixel with alpha counts by its stored colour bytes.
bool offsetsFor(graphics::PixelLayout layout, ChannelOffsets& offsets) {
  switch (layout) {
  case graphics::PixelLayout::XRGB8:
  case graphics::PixelLayout::ARGB8:
    offsets = {1, 2, 3};
    return true;
  case graphics::PixelLayout::RGBX8:
  case graphics::PixelLayout::RGBA8:
    offsets = {0, 1, 2};
    return true;
  case graphics::PixelLayout::BGRX8:
    offsets = {2, 1, 0};
    return true;
  default:
    return false;
  }
}

void countRows(const graphics::Image& image, ChannelOffsets offsets, int firstRow, int endRow,
               HistogramTables& counts) {
  const int width = image.width();
  for (int y = firstRow; y < endRow; ++y) {
    const std::uint8_t* pixel = image.row(y);
    for (int x = 0; x < width; ++x, pixel += 4) {
      const std::uint8_t r = pixel[offsets.red], g = pixel[offsets.green], b = pixel[offsets.blue];
      ++counts.luminance[HistogramTables::luminanceBin(r, g, b)];
      ++counts.red[r];
      ++counts.green[g];
      ++counts.blue[b];
    }
  }
}

void addInto(HistogramTables::Table& total, const HistogramTables::Table& part) {
  for (std::size_t bin = 0; bin < total.size(); ++bin)
    total[bin] += part[bin];
}

void capTable(HistogramTables::Table& table, std::uint64_t cap) {
  for (std::uint64_t& count : table)
    count = std::min(count, cap);
}

// One band per full 2^20 pixels: 2000 x 1500 gives 3000000 / 1048576, so 2. The product is taken
// in 64 bits to avoid overflow, and the thread count must be at least 1 for the clamp to be valid.
int bandCount(const graphics::Image& image) {
  constexpr std::int64_t kPixelsPerBand = 1 << 20;
  const std::int64_t pixels = std::int64_t(image.width()) * image.height();
  const int threads = std::min(foundation::parallelThreadCount(), 8);
  return int(std::clamp<std::int64_t>(pixels / kPixelsPerBand, 1, threads));
}

HistogramTables countAll(const graphics::Image& image, ChannelOffsets offsets) {
  const int bands = std::min(bandCount(image), image.height());
  // Separate tables let the bands count without locks. At least one exists, so an image without
  // rows still sums to zeros.
  std::vector<HistogramTables> parts(static_cast<std::size_t>(std::max(bands, 1)));
  foundation::runInBands(image.height(), bands, [&](int band, int first, int end) {
    countRows(image, offsets, first, end, parts[std::size_t(band)]);
  });
  HistogramTables total;
  for (const HistogramTables& part : parts) {
    addInto(total.luminance, part.luminance);
    addInto(total.red, part.red);
    addInto(total.green, part.green);
    addInto(total.blue, part.blue);
  }
  return total;
}

} // namespace

// Multiplying before dividing keeps small sizes exact: 1000 x 800 gives 4000000 / 256 = 15625,
// while 8 x 6 gives 240 / 256 = 0, raised to 1.
std::uint64_t HistogramTables::capForSize(std::uint64_t width, std::uint64_t height) {
  return std::max<std::uint64_t>(1, (5 * width * height) / 256);
}

std::uint8_t HistogramTables::luminanceBin(std::uint8_t red, std::uint8_t green,
                                           std::uint8_t blue) {
  // Red 200, green 100, blue 50 give 60 + 59 + 5.5 = 124.5, so bin 124. The limit of 255 keeps a
  // rounded-up sum from wrapping to bin 0 in the cast.
  const float luminance = 0.3f * float(red) + 0.59f * float(green) + 0.11f * float(blue);
  return std::uint8_t(std::min(255, int(luminance)));
}

// Counting in full and capping afterwards equals counting only while below the cap.
HistogramTables HistogramTables::build(const graphics::Image& image) {
  ChannelOffsets offsets{};
  // Declared out here so that a converted image lives until counting through source is done.
  graphics::ImageRef converted;
  const graphics::Image* source = &image;
  if (!offsetsFor(image.layout(), offsets)) {
    converted = image.converted(graphics::PixelLayout::RGBA8);
    // A failed conversion gives all-zero tables, not an error.
    if (!converted) return {};
    source = converted.get();
    offsets = {0, 1, 2};
  }
  HistogramTables tables = countAll(*source, offsets);
  // The cap has to follow the merge: applied per band, a tone found in 8 bands could still total 8
  // times the cap.
  const std::uint64_t cap = capForSize(std::uint64_t(image.width()), std::uint64_t(image.height()));
  capTable(tables.luminance, cap);
  capTable(tables.red, cap);
  capTable(tables.green, cap);
  capTable(tables.blue, cap);
  return tables;
}

} // namespace app
