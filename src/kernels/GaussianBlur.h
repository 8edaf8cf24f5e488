#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kernels/Pixel.h"
#include "kernels/Texture.h"

// A table of normalised Gaussian weights per radius that only grows. Row r holds the
// 2r + 1 weights for offsets -r .. r. Rows live in their own allocations, so growing
// the table never moves or frees a row that was handed out earlier: a caller may keep
// a row pointer for as long as the cache lives.
class GaussianKernelCache {
public:
  // Row for radius r (r >= 1; 0 is treated as 1). A request above the current maximum
  // grows the table to max(r, 30) rows.
  const float* gaussianMatrixForRadius(uint64_t radius);
  uint64_t maxRadius() const { return _maxRadius; }

private:
  std::vector<std::unique_ptr<float[]>> _rows; // _rows[r - 1] is row r
  uint64_t _maxRadius = 0;
};

// The process-wide Gaussian kernel cache, with the per-pixel two-pass blur that
// effects run one pixel at a time: pass 0 (first pass, vertical) for every grid pixel
// into a texture, then pass 1 (second pass, horizontal) from that texture.
class GaussianBlur {
public:
  // Created on first use with rows 1 .. 100 built; never released.
  static GaussianBlur& sharedGaussianBlur();

  GaussianBlur();
  GaussianBlur(const GaussianBlur&) = delete;
  GaussianBlur& operator=(const GaussianBlur&) = delete;

  const float* gaussianMatrixForRadius(uint64_t radius);

  // Vertical pass for pixel (x, y): bytes 1..3 of the ARGB image `data` (rows of
  // texture width x 4 bytes) around (x, y) on the grid of step `stepX`, into bytes
  // 1..3 of texture pixel (x, y). Radius is clamped to 1 .. 100.
  void gaussianBlurFirstPassForData(const uint8_t* data, tex_t* texture, uint64_t radius,
                                    int32_t stepX, int32_t X, int32_t Y);
  // Horizontal pass for pixel (x, y) from the first-pass texture; red, green, blue in
  // 0 .. 1. Reads only columns of the grid, which the first pass has written.
  pixel_t gaussianBlurSecondPassForTexture(const tex_t* texture, uint64_t radius, int32_t stepX,
                                           int32_t X, int32_t Y);

  // The two passes above for every grid pixel x = 0, step, 2 step, ... of row Y at once,
  // with the same float sums in the same order, so the same bytes. The first pass writes
  // the texture row; the second writes (int32(sum) & 0xFF) of red, green, blue into bytes
  // 1..3 of four bytes per grid pixel of `out`.
  void gaussianBlurFirstPassForRow(const uint8_t* data, tex_t* texture, uint64_t radius,
                                   int32_t stepX, int32_t Y);
  void gaussianBlurSecondPassForRow(const tex_t* texture, uint64_t radius, int32_t stepX, int32_t Y,
                                    uint8_t* out);
  // The same with a radius per grid pixel, radii[n] for x = n step (above 100 taken as
  // 100): the bytes of the pixel passes at each pixel's radius. A pixel of radius 0 is
  // left out: the first pass leaves its texel and the second its four bytes as they are.
  void gaussianBlurFirstPassForRow(const uint8_t* data, tex_t* texture, const uint8_t* radii,
                                   int32_t stepX, int32_t Y);
  void gaussianBlurSecondPassForRow(const tex_t* texture, const uint8_t* radii, int32_t stepX,
                                    int32_t Y, uint8_t* out);
  // The first row pass for `rowCount` grid rows Y, Y + step, ... at once, in strips of
  // columns that keep their tap rows in cache: the same bytes, far fewer trips to memory.
  // `radii` holds rowCount rows of one radius per grid pixel.
  void gaussianBlurFirstPassForRows(const uint8_t* data, tex_t* texture, uint64_t radius,
                                    int32_t stepX, int32_t Y, int32_t rowCount);
  void gaussianBlurFirstPassForRows(const uint8_t* data, tex_t* texture, const uint8_t* radii,
                                    int32_t stepX, int32_t Y, int32_t rowCount);
  // The same into any rows: first-pass row i (grid row Y + i step of the width x height
  // image `data`) goes to outRows + i x outRowBytes, laid out as a texture row.
  void gaussianBlurFirstPassForRows(const uint8_t* data, int32_t width, int32_t height,
                                    const uint8_t* radii, int32_t stepX, int32_t Y,
                                    int32_t rowCount, uint8_t* outRows, size_t outRowBytes);
  // The same for the grid pixels firstCell .. endCell - 1 of each row alone (firstCell a
  // multiple of kFirstPassColumns; nothing is done otherwise), `widest` the greatest of all
  // the rows' radii: their texels get the same bytes, the others are left as they are, so
  // threads may share a block's rows by columns.
  static constexpr int32_t kFirstPassColumns = 64;
  void gaussianBlurFirstPassForRows(const uint8_t* data, int32_t width, int32_t height,
                                    const uint8_t* radii, uint8_t widest, int32_t stepX, int32_t Y,
                                    int32_t rowCount, uint8_t* outRows, size_t outRowBytes,
                                    int32_t firstCell, int32_t endCell);
  // Both passes for `rowCount` grid rows Y, Y + step, ... of the width x height image
  // `data`, radii as above, the first into rows of the calling thread's own that stay in
  // cache: sumsOfRow(i, sums) gets row i's second-pass bytes, four per grid pixel. A pixel of
  // radius 0 keeps its source bytes, in both passes.
  void gaussianBlurRows(const uint8_t* data, int32_t width, int32_t height, const uint8_t* radii,
                        int32_t stepX, int32_t Y, int32_t rowCount,
                        const std::function<void(int, const uint8_t*)>& sumsOfRow);
  // What gaussianBlurRows does for one row once its first-pass row is in `texelRow` (which the
  // pixels of radius 0 then take from `sourceRow`, the row in the source): its second-pass
  // bytes into `sums`, four per grid pixel. It reads `sourceRow` only for those pixels.
  void gaussianBlurRowSums(const uint8_t* sourceRow, uint8_t* texelRow, int32_t width,
                           const uint8_t* radii, int32_t stepX, uint8_t* sums);
  // The second pass with a radius per grid pixel from one first-pass row of `width` texels.
  void gaussianBlurSecondPassForRow(const uint8_t* texelRow, int32_t width, const uint8_t* radii,
                                    int32_t stepX, uint8_t* out);

private:
  GaussianKernelCache _cache;
};

// New kernel table for radii 1 .. R (row r starts (r - 1) x (2R + 1) weights from the
// start); the caller owns it (delete[]). R below 1 gives an empty block.
float* gaussianMatrixForRadius(uint64_t maxRadius);

// Separable Gaussian of one channel on the grid of every `step`-th column and row.
// `src` and `dst` point at the channel byte of the first pixel; rows are width x
// stride bytes. Positions outside the image mirror about the centre pixel.
void gaussianBlur(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                  const float* kernel, int32_t kernelSize, int32_t srcStride, int32_t dstStride,
                  int32_t step);
// gaussianBlur of bytes 1, 2, 3 of 4-byte pixels.
void gaussianBlurARGB(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      const float* kernel, int32_t kernelSize, int32_t step);
