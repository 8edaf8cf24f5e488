/*
 * Replaces each pixel by the colour of the middle sample, ordered by grey, from the square window
 * around it. process_pixel_x collects the window through sampleAt, sorts it with qsort and takes
 * the middle entry whole, so the result is a colour present in the window and not a mix of
 * channels.
 */
#include "effects/PP_TestScanner.h"

#include "engine/GridRowLoop.h"

#include "kernels/WorkingImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Sample {
  float r, g, b, grey;
};

// Compares instead of returning a difference: greys lie between 0 and 1, so a difference cut to
// int would nearly always be 0.
int _cmp(const void* first, const void* second) {
  const float a = static_cast<const Sample*>(first)->grey;
  const float b = static_cast<const Sample*>(second)->grey;
  if (a > b) return 1;
  if (b > a) return -1;
  return 0;
}

Sample sampleAt(const WorkingImage& image, int x, int y) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height || image.data == nullptr)
    return {0, 0, 0, 0};
  const uint8_t* p = image.data + (size_t(image.width) * size_t(y) + size_t(x)) *
                                      size_t(WorkingImage::bytesPerPixel);
  constexpr float k = 1.0f / 255.0f;
  const float grey = float(p[1] + p[2] + p[3]) * k * (1.0f / 3.0f);
  return {float(p[1]) * k, float(p[2]) * k, float(p[3]) * k, grey};
}

} // namespace

std::string PP_TestScanner::get_name() const {
  return localized("Test Scanner");
}

std::string PP_TestScanner::get_categorie() const {
  return localized("Test Scanner");
}

void PP_TestScanner::prepare_for_process() {
  kernel = workingImage().width <= 800 && workingImage().height <= 800 ? 1.5f : 2.0f;
}

pixel_t PP_TestScanner::do_median_filer_x_y_radius(int x, int y, int radius) const {
  if (radius < 1) return sourcePixel(x, y);
  // Each calling thread sorts in its own store, so pixels may be computed in parallel.
  thread_local std::vector<Sample> samples;
  // clear keeps the capacity, so later pixels on the same thread need no new allocation.
  samples.clear();
  for (int i = x - radius; i < x + radius; ++i)
    for (int j = y - radius; j < y + radius; ++j)
      samples.push_back(sampleAt(workingImage(), i, j));
  std::qsort(samples.data(), samples.size(), sizeof(Sample), _cmp);
  // With radius 5 this is entry 50 of 100. At a corner 75 samples lie outside and count as black,
  // so the result there is black.
  const Sample& median = samples[samples.size() / 2];
  return {median.r, median.g, median.b};
}

pixel_t PP_TestScanner::process_pixel_x(int x, int y, int) {
  return do_median_filer_x_y_radius(x, y, kRadius);
}

void PP_TestScanner::renderGridRow(const GridRow& row) {
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_TestScanner::process_pixel_x(x, y, pass); });
}
