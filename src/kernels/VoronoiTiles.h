#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

// The tiles of a picture cut by 1-pixel border lines: the 4-connected regions of the
// pixels no line touches, each with the source colour of its first pixel in reading
// order. The same tiles a row-by-row scan with a flood fill at every unfilled pixel
// finds, built in row bands on several threads.
class VoronoiTiles {
public:
  // Texture bytes 0 of border and tile pixels.
  static constexpr uint8_t kBorder = 255;
  static constexpr uint8_t kTile = 254;

  // Draws the edges (x1, y1, x2, y2 each, every end truncated to whole pixels; edges
  // with a non-finite end are left out) as borders over a width × height picture and
  // finds its tiles, taking their colours from the ARGB source (rows width × 4 bytes).
  void build(const float* edges, int edgeCount, const uint8_t* source, int32_t width,
             int32_t height);
  // The same with the edges in several arrays.
  struct EdgeArray {
    const float* edges;
    int count;
  };
  void build(const std::vector<EdgeArray>& arrays, const uint8_t* source, int32_t width,
             int32_t height);
  // Lets the tiles' memory go; the picture becomes 0 × 0. The picture-sized arrays are kept
  // as the process's spare set, which the next build of any tiles takes up: their pages,
  // tens of megabytes, are touched already.
  void release();
  // Frees the spare set.
  static void dropSpare();

  // The texture word of a pixel: kBorder for border pixels, kTile | red << 8 | green << 16
  // | blue << 24 for tile pixels (bytes 254, red, green, blue in memory); kBorder outside.
  uint32_t wordAt(int32_t x, int32_t y) const;
  // The words of pixels x = 0, step, 2 × step ... of row y, `count` of them; (count - 1) ×
  // step must lie within the row.
  void sampleRow(int32_t y, int32_t step, int32_t count, uint32_t* words) const;

  // Writes rows firstRow .. endRow - 1 of the tiles into an ARGB texture of the picture's
  // size: border pixels (255, 0, 0, 0), tile pixels (254, red, green, blue).
  void paintRows(uint8_t* texture, int32_t firstRow, int32_t endRow) const;
  // Rows 0, rowStep, 2 × rowStep ... of the texture (every row for a step of 1 or less), in
  // row bands; the others are left as they are.
  void paint(uint8_t* texture, int32_t rowStep = 1) const;

  int32_t width() const { return m_width; }
  int32_t height() const { return m_height; }

private:
  // Rows firstRow .. endRow - 1, whose runs take the indices from firstRun on.
  struct Band {
    int32_t firstRow = 0, endRow = 0;
    int64_t firstRun = 0;
  };

  void mapRowsToBands();
  size_t maskWordsPerRow() const { return size_t(m_width + 63) / 64; }
  uint64_t* maskRow(int32_t y) const { return m_mask.data() + size_t(y) * maskWordsPerRow(); }
  void sortEdgesIntoBands(const std::vector<EdgeArray>& arrays);
  void drawBorders(int band);
  int64_t countRuns(int32_t firstRow, int32_t endRow) const;
  void findRuns(const Band& band, const uint8_t* source);
  void joinBands();
  void spreadRootWords(const Band& band);
  void wholeRow(int32_t y, int32_t count, uint32_t* words) const;

  // Memory for `bytes`, on large pages where it is large; released with std::free.
  static void* allocatePages(size_t bytes);
  struct FreePages {
    void operator()(void* pages) const { std::free(pages); }
  };

  // An array of a plain type left uninitialised when it grows: every element is written
  // before it is read.
  template <class T> class Scratch {
  public:
    Scratch() = default;
    Scratch(Scratch&& other) noexcept
        : m_data(std::move(other.m_data)), m_capacity(std::exchange(other.m_capacity, 0)) {}
    Scratch& operator=(Scratch&& other) noexcept {
      m_data = std::move(other.m_data);
      m_capacity = std::exchange(other.m_capacity, 0);
      return *this;
    }
    void resize(size_t size) {
      if (size > m_capacity) {
        // Some room to spare: the next picture's tiles may be a few more.
        const size_t capacity = size + size / 16;
        m_data.reset();
        m_data.reset(static_cast<T*>(allocatePages(capacity * sizeof(T))));
        m_capacity = capacity;
      }
    }
    void release() {
      m_data.reset();
      m_capacity = 0;
    }
    T* data() const { return m_data.get(); }
    T& operator[](size_t i) const { return m_data.get()[i]; }

  private:
    std::unique_ptr<T, FreePages> m_data;
    size_t m_capacity = 0;
  };

  // The picture-sized arrays, as the spare set holds them.
  struct Arrays {
    Scratch<uint64_t> mask;
    Scratch<uint32_t> slot;
  };
  static Arrays& spare();
  void takeUpSpare();
  void keepAsSpare();

  int32_t m_width = 0, m_height = 0;
  Scratch<uint64_t> m_mask; // border pixels' bits, rows of maskWordsPerRow() words
  std::vector<Band> m_bands;
  std::vector<int32_t> m_rowBand; // each row's band
  // Per chunk of the edges, the edges that reach each band's rows, band after band.
  struct ChunkEdges {
    std::unique_ptr<const float*[]> edges;
    size_t capacity = 0;
    std::vector<int64_t> bandStart; // per band, and the end
  };
  std::vector<ChunkEdges> m_chunkEdges;
  std::vector<int64_t> m_rowFirstRun; // index of each row's first run, and the end
  // Per run, in reading order (the runs themselves are read again from the mask): while
  // the tiles are joined, a smaller index in the same tile, or, with kColourSlot set, the
  // run is its tree's root and holds its colour; once joined, every run holds its tile's
  // colour so.
  Scratch<uint32_t> m_slot;
};
