/*
 * Draws a halftone of the image in bands of rows, the last band cut at the height. One
 * HalftoneScreens serves all the bands, while each run of the lambda makes its own scratch and
 * takes band numbers until claim() goes negative. An optional finishRows sees a band's rows just
 * after they are drawn.
 */
#include "kernels/Halftone.h"

#include "kernels/ClaimedWork.h"
#include "kernels/HalftoneScreens.h"

void color_halftone(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, float radius) {
  color_halftone(src, dst, width, height, radius, {});
}

void color_halftone(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, float radius,
                    const std::function<void(int32_t first, int32_t end)>& finishRows) {
  if (width <= 0 || height <= 0) return;
  const HalftoneScreens screens(width, height, radius);
  const int32_t bandRows = screens.bandRows();
  // Rounds up: with 32 rows per band, a height of 100 gives 4 bands and the last holds rows 96 to
  // 99.
  const int bands = int((int64_t(height) + bandRows - 1) / bandRows);
  runClaimed(bands, int64_t(width) * bandRows * 16, [&](auto claim) {
    const auto scratch = screens.makeScratch();
    for (int band = claim(); band >= 0; band = claim()) {
      const int32_t first = band * bandRows;
      const int32_t end = int32_t(std::min<int64_t>(height, int64_t(first) + bandRows));
      screens.drawRows(src, first, end, dst + int64_t(first) * width * 4, *scratch);
      if (finishRows) finishRows(first, end);
    }
  });
}
