#pragma once

#include <cstdint>
#include <memory>

// The three dot screens of color_halftone for one picture size and cell radius, laid out
// once and then drawn any band of rows at a time, on any thread: each band gets exactly
// the bytes a run over the whole picture gives its rows.
class HalftoneScreens {
public:
  // One thread's room for drawing bands; only for the screens that made it.
  class Scratch;

  // `radius` below 1 counts as 1.
  HalftoneScreens(int32_t width, int32_t height, float radius);
  ~HalftoneScreens();
  HalftoneScreens(const HalftoneScreens&) = delete;
  HalftoneScreens& operator=(const HalftoneScreens&) = delete;

  int32_t width() const;
  int32_t height() const;
  // Rows per band that keep a band's planes in the cache while its dots are drawn.
  int32_t bandRows() const;
  std::unique_ptr<Scratch, void (*)(Scratch*)> makeScratch() const;

  // Draws rows first .. end - 1 of the halftone of `src` (the whole picture, 4-byte
  // pixels) into bytes 1..3 of `rows`, which holds those rows only, width × 4 bytes each;
  // byte 0 is not touched.
  void drawRows(const uint8_t* src, int32_t first, int32_t end, uint8_t* rows,
                Scratch& scratch) const;

private:
  struct Layout;
  std::unique_ptr<Layout> m_layout;
};
