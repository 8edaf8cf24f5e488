#pragma once

#include "platform/graphics/Image.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

// An overlay picture stretched over a width × height holder without drawing the holder: any
// of its pixels is worked out on demand, with exactly the bytes the overlay holder
// (ImageEditable::init_with_image) gets from the bitmap context's smooth enlargement. The
// enlargement samples 16.16 fixed-point positions from the inverse transform (recomputed
// every 2048 columns of a row, stepped in between) and blends the two source rows first,
// then the two columns, each with 8-bit weights and truncation.
//
// Only enlargements of an opaque R,G,B,X picture are reproduced (make answers null for the
// rest); a picture drawn 1:1 is copied by the context, not enlarged. Reads only, so several
// threads may sample at once.
class StretchedOverlay {
public:
  static std::unique_ptr<StretchedOverlay> make(graphics::ImageRef picture, int width, int height);

  uint64_t width() const { return uint64_t(m_width); }
  uint64_t height() const { return uint64_t(m_height); }

  // The column and row the holder reads for x of w and y of h (as
  // ImageEditable::sampledColumn and sampledRow), -1 where it reads nothing.
  int64_t sampledColumn(int x, int w) const;
  int64_t sampledRow(int y, int h) const;

  // R, G, B and the skip byte 255 of holder pixel (column, row), both inside the holder.
  void pixel(int64_t column, int64_t row, uint8_t* out) const {
    const Tap& across = m_columns[size_t(column)];
    const Tap& down = m_rows[size_t(row)];
    const uint8_t* top = m_picture->row(down.first);
    const uint8_t* bottom = m_picture->row(down.second);
    const uint32_t ky = down.weight, iky = 256 - ky;
    const uint32_t kx = across.weight, ikx = 256 - kx;
    const size_t left = size_t(across.first) * 4, right = size_t(across.second) * 4;
    for (size_t c = 0; c < 3; ++c) {
      const uint32_t l = (top[left + c] * iky + bottom[left + c] * ky) >> 8;
      const uint32_t r = (top[right + c] * iky + bottom[right + c] * ky) >> 8;
      out[c] = uint8_t((l * ikx + r * kx) >> 8);
    }
    out[3] = 255;
  }

  // The blend of the two picture rows of holder row `row`: R, G, B and a spare byte for each
  // picture column (4 × the picture's width bytes), for pixelInRow.
  void blendRowsOf(int64_t row, uint8_t* columns) const {
    const Tap& down = m_rows[size_t(row)];
    const uint8_t* top = m_picture->row(down.first);
    const uint8_t* bottom = m_picture->row(down.second);
    const uint32_t ky = down.weight, iky = 256 - ky;
    const size_t bytes = size_t(m_picture->width()) * 4;
    for (size_t i = 0; i < bytes; ++i)
      columns[i] = uint8_t((top[i] * iky + bottom[i] * ky) >> 8);
  }
  // pixel(column, row) from the blend of its row's picture rows.
  void pixelInRow(const uint8_t* columns, int64_t column, uint8_t* out) const {
    const Tap& across = m_columns[size_t(column)];
    const uint32_t kx = across.weight, ikx = 256 - kx;
    const uint8_t* left = columns + size_t(across.first) * 4;
    const uint8_t* right = columns + size_t(across.second) * 4;
    for (size_t c = 0; c < 3; ++c)
      out[c] = uint8_t((left[c] * ikx + right[c] * kx) >> 8);
    out[3] = 255;
  }
  int pictureWidth() const { return m_picture->width(); }

  // The two picture columns holder column `column` blends, top to bottom: 4 bytes per
  // picture row each, the second column after the first (8 × the picture's height bytes),
  // for pixelInColumn.
  void columnsOf(int64_t column, uint8_t* columns) const {
    const Tap& across = m_columns[size_t(column)];
    const size_t height = size_t(m_picture->height());
    for (size_t y = 0; y < height; ++y) {
      const uint8_t* row = m_picture->row(int(y));
      std::copy_n(row + size_t(across.first) * 4, 4, columns + y * 4);
      std::copy_n(row + size_t(across.second) * 4, 4, columns + (height + y) * 4);
    }
  }
  // pixel(column, row) from the picture columns of its holder column.
  void pixelInColumn(const uint8_t* columns, int64_t column, int64_t row, uint8_t* out) const {
    const Tap& across = m_columns[size_t(column)];
    const Tap& down = m_rows[size_t(row)];
    const uint8_t* first = columns;
    const uint8_t* second = columns + size_t(m_picture->height()) * 4;
    const uint32_t ky = down.weight, iky = 256 - ky;
    const uint32_t kx = across.weight, ikx = 256 - kx;
    const size_t top = size_t(down.first) * 4, bottom = size_t(down.second) * 4;
    for (size_t c = 0; c < 3; ++c) {
      const uint32_t l = (first[top + c] * iky + first[bottom + c] * ky) >> 8;
      const uint32_t r = (second[top + c] * iky + second[bottom + c] * ky) >> 8;
      out[c] = uint8_t((l * ikx + r * kx) >> 8);
    }
    out[3] = 255;
  }
  int pictureHeight() const { return m_picture->height(); }

  // R, G, B, X of `count` holder pixels along one line: holder row `along` at the columns
  // `across` (with `transposed`, holder column `along` at the rows `across`); zero bytes
  // where an index is -1. `along` is inside the holder.
  void sampleLine(int64_t along, bool transposed, const int64_t* across, int32_t count,
                  uint8_t* out) const;

private:
  // The two source pixels (columns or rows) a holder column or row blends, and the weight
  // 0..255 of the second.
  struct Tap {
    int first = 0;
    int second = 0;
    uint32_t weight = 0;
  };

  StretchedOverlay(graphics::ImageRef picture, int width, int height);
  static bool canStretch(const graphics::Image& picture, int width, int height);
  static bool hasFixedPointSteps(int holderSize, int pictureSize);
  // The taps along one axis of `holderSize` pixels over `pictureSize` picture pixels;
  // `restartEvery` > 0 recomputes the position from the transform every so many pixels.
  static std::vector<Tap> tapsAlong(int holderSize, int pictureSize, int restartEvery);
  static int64_t sampledIndex(int v, int of, int size);

  graphics::ImageRef m_picture;
  int m_width = 0;
  int m_height = 0;
  std::vector<Tap> m_columns;
  std::vector<Tap> m_rows;
};
