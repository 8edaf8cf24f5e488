#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// Raster routines over buffers of 4-byte pixels, rows `bpr` bytes apart: Bresenham
// lines, a scan-line seed fill with pluggable pixel processors, and a few line and
// quadrilateral helpers. A pixel read or written as a whole is the little-endian
// 32-bit word of its 4 bytes, byte 0 lowest.

// Writes `value` into byte 0 of every pixel of the line (both ends included); pixels
// outside the buffer are skipped.
void draw_line_alpha(uint8_t* buffer, int32_t width, int32_t height, int32_t bpr, int32_t x0,
                     int32_t y0, int32_t x1, int32_t y1, uint8_t value);
// The same over a buffer of one-byte pixels.
void draw_line_byte(uint8_t* buffer, int32_t width, int32_t height, int32_t bpr, int32_t x0,
                    int32_t y0, int32_t x1, int32_t y1, uint8_t value);
// The same over a bit mask, 64 pixels a word (pixel x of a row is bit x % 64 of its word
// x / 64), rows `wordsPerRow` words apart: sets the line's bits.
void draw_line_bit(uint64_t* rows, int32_t width, int32_t height, size_t wordsPerRow, int32_t x0,
                   int32_t y0, int32_t x1, int32_t y1);
// The same writing the whole pixel word.
void draw_line(uint8_t* buffer, int32_t width, int32_t height, int32_t bpr, int32_t x0, int32_t y0,
               int32_t x1, int32_t y1, uint32_t value);

// Fills the 4-connected region of pixels equal to the seed pixel's word with `value`.
void flood_fill(uint8_t* buffer, int32_t width, int32_t height, int32_t bpr, int32_t x, int32_t y,
                uint32_t value);
// Finds the region as flood_fill does, averages bytes 1..3 of `second` over it and
// fills the region with the word (2, mean red, mean green, mean blue).
void flood_fill_average(const uint8_t* second, uint8_t* buffer, int32_t width, int32_t height,
                        int32_t secondBpr, int32_t bpr, int32_t x, int32_t y);

// Reads and writes whole pixels; reads outside the buffer give 0, writes there are
// dropped.
class CPixelProcessorBase {
public:
  CPixelProcessorBase(uint8_t* buffer, int32_t width, int32_t height, int32_t bpr, int32_t seedX,
                      int32_t seedY, uint32_t fillValue)
      : m_buffer(buffer), m_width(width), m_height(height), m_bpr(bpr), m_seedX(seedX),
        m_seedY(seedY), m_fill(fillValue) {}

  bool inside(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < m_width && y < m_height;
  }
  uint32_t getPixel(int32_t x, int32_t y) const {
    if (!inside(x, y)) return 0;
    uint32_t word;
    std::memcpy(&word, address(x, y), 4);
    return word;
  }
  void putPixel(int32_t x, int32_t y) {
    if (inside(x, y)) std::memcpy(address(x, y), &m_fill, 4);
  }
  // Whether putPixel turns a pixel holding `old` into something else; a fill that
  // cannot change its region would never end.
  bool changes(uint32_t old) const { return old != m_fill; }

  int32_t width() const { return m_width; }
  int32_t height() const { return m_height; }
  int32_t seedX() const { return m_seedX; }
  int32_t seedY() const { return m_seedY; }

protected:
  uint8_t* address(int32_t x, int32_t y) const {
    return m_buffer + int64_t(y) * m_bpr + int64_t(x) * 4;
  }

  uint8_t* m_buffer;
  int32_t m_width, m_height, m_bpr;
  int32_t m_seedX, m_seedY;
  uint32_t m_fill;
};

// Marks each filled pixel with byte 0 = 1 (its colour bytes stay) and adds the second
// image's bytes 1..3 at the same place to running sums.
class CPixelProcessorAveragedCollect : public CPixelProcessorBase {
public:
  CPixelProcessorAveragedCollect(uint8_t* buffer, int32_t width, int32_t height, int32_t bpr,
                                 int32_t seedX, int32_t seedY, const uint8_t* second,
                                 int32_t secondBpr)
      : CPixelProcessorBase(buffer, width, height, bpr, seedX, seedY, 0), m_second(second),
        m_secondBpr(secondBpr) {}

  void putPixel(int32_t x, int32_t y) {
    if (!inside(x, y)) return;
    const uint8_t* s = m_second + int64_t(y) * m_secondBpr + int64_t(x) * 4;
    m_sumR += s[1];
    m_sumG += s[2];
    m_sumB += s[3];
    ++m_count;
    address(x, y)[0] = 1;
  }
  bool changes(uint32_t old) const { return (old & 0xFFu) != 1; }

  int64_t m_sumR = 0, m_sumG = 0, m_sumB = 0;
  int64_t m_count = 0;

private:
  const uint8_t* m_second;
  int32_t m_secondBpr;
};

// Scan-line segment seed fill over a processor's buffer: the region is the 4-connected
// set of pixels whose word equals the seed's word before the fill. Segments wait on
// an explicit stack that grows as needed, so regions of any shape are filled whole.
template <class Processor, class Word = unsigned int> class CFloodFill {
public:
  explicit CFloodFill(Processor& processor) : m_p(processor) {}

  void process() {
    const int32_t x = m_p.seedX(), y = m_p.seedY();
    if (!m_p.inside(x, y)) return;
    m_old = m_p.getPixel(x, y);
    if (!m_p.changes(m_old)) return;
    m_stack.clear();
    push(y, x, x, 1);
    push(y + 1, x, x, -1);
    while (!m_stack.empty()) {
      const Segment s = m_stack.back();
      m_stack.pop_back();
      scanSegment(s);
    }
  }

private:
  struct Segment {
    int32_t y, x1, x2, d;
  };

  bool matches(int32_t x, int32_t y) const {
    return m_p.inside(x, y) && Word(m_p.getPixel(x, y)) == m_old;
  }

  void push(int32_t y, int32_t x1, int32_t x2, int32_t d) {
    const int32_t row = y + d;
    if (row >= 0 && row < m_p.height()) m_stack.push_back({y, x1, x2, d});
  }

  void scanSegment(const Segment& s) {
    const int32_t row = s.y + s.d;
    int32_t x = s.x1;
    while (matches(x, row)) {
      m_p.putPixel(x, row);
      --x;
    }
    int32_t left;
    if (x < s.x1) {
      left = x + 1;
      if (left < s.x1) push(row, left, s.x1 - 1, -s.d);
      x = s.x1 + 1;
    } else {
      x = skipBlocked(x, row, s.x2);
      left = x;
      if (x > s.x2) return;
    }
    do {
      while (matches(x, row)) {
        m_p.putPixel(x, row);
        ++x;
      }
      push(row, left, x - 1, s.d);
      if (x > s.x2 + 1) push(row, s.x2 + 1, x - 1, -s.d);
      x = skipBlocked(x, row, s.x2);
      left = x;
    } while (x <= s.x2);
  }

  // The next column after x, up to x2 + 1, that belongs to the region.
  int32_t skipBlocked(int32_t x, int32_t row, int32_t x2) const {
    for (++x; x <= x2 && !matches(x, row); ++x) {
    }
    return x;
  }

  Processor& m_p;
  Word m_old = 0;
  std::vector<Segment> m_stack;
};

// Lines a·x + b·y + c = 0: their crossing point and 1, or 0 when nearly parallel.
int intersect(float* x, float* y, float a1, float b1, float c1, float a2, float b2, float c2);
bool equivalent(float a1, float b1, float c1, float a2, float b2, float c2);
// Signed distance of (x, y) from the line cos(theta)·x + sin(theta)·y = rho.
float dist_to_line(float theta, float rho, float x, float y);
// Where the line through (px, py) at `angleDegrees` crosses the border of the
// rectangle (rx, ry, rw, rh): 1 with the two crossing points, 0 when it does not cross
// it in exactly two distinct points (a line through a corner touches it there once).
int intersect_line_rect(float* x0, float* y0, float* x1, float* y1, float px, float py,
                        float angleDegrees, float rx, float ry, float rw, float rh);
// Walks the line and lowers min[y] / raises max[y] to each x on it.
void MinMaxLine(int32_t* min, int32_t* max, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Sets byte 2 to 255 over the quadrilateral's row spans. Corner rows must lie in
// -height .. 2 x height - 1; otherwise nothing is drawn.
void fill_quadr(uint8_t* buffer, int32_t width, int32_t height, int32_t bpr, int32_t x0, int32_t y0,
                int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
// Sum of the one-byte pixels under the quadrilateral's row spans (corner rows clamped
// into -height .. 2 x height - 1).
int64_t get_quadr_brightness(const uint8_t* buffer, int32_t width, int32_t height, int32_t bpr,
                             int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             int32_t x3, int32_t y3);
