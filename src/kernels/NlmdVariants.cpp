/*
 * Non-local-means filters for byte and float planes, in colour and in grey. Each compares the
 * patch around a pixel with the patches around candidates in a search window, turns the distance
 * into a weight through Thresholds, and writes a weighted mean, falling back to the input where no
 * weight was collected. The two float colour filters share windowedColourMeans and differ only in
 * the step between candidates. nlmeans_int works in whole numbers and credits both pixels of a
 * pair at once, while nlmeans can spread each match over the whole patch and blends some of the
 * input back in.
 */
#include "kernels/NlmdVariants.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The patch weights of a kernel scaled to unit sum; empty when the kernel does not fit
// the patch (or sums to nothing), which means unweighted patches.
std::vector<float> normalize(const float* kernel, int kernel_size, int patch_radius) {
  // kernel_size is the side of the square kernel, not its number of entries: radius 1 needs a
  // kernel_size of 3 and 9 values.
  const int side = 2 * patch_radius + 1;
  if (!kernel || kernel_size != side) return {};
  std::vector<float> weights(kernel, kernel + size_t(side) * size_t(side));
  double sum = 0.0;
  for (float w : weights)
    sum += w;
  // Written as a negation so that a NaN sum is rejected as well.
  if (!(sum > 0.0)) return {};
  for (float& w : weights)
    w = float(w / sum);
  return weights;
}

// The patch term of the upper threshold: the sum of the squared kernel weights.
float patchTerm(const std::vector<float>& kernel, int patch_radius) {
  if (kernel.empty()) {
    // Equal weights of 1 / side² squared and summed over side² entries give 1 / side², so radius 1
    // yields 1/9.
    const float side = float(2 * patch_radius + 1);
    return 1.0f / (side * side);
  }
  double sum = 0.0;
  for (float w : kernel)
    sum += double(w) * double(w);
  return float(sum);
}

struct Thresholds {
  float t0;
  float t1;

  // 1 below t0, falling linearly to 0 at t1, 0 from t1 on.
  float weight(float distance) const {
    // The negated test also gives a NaN distance no weight. When t0 equals t1, a distance that
    // passes here is below t0 too, so the division by t1 - t0 is not reached.
    if (!(distance < t1)) return 0.0f;
    return distance < t0 ? 1.0f : (t1 - distance) / (t1 - t0);
  }
};

Thresholds thresholdsFor(float m, float h, float term, float channels) {
  // With a sigma of 10 in each channel, m is 100 and t0 is 200. For h = 1.5, radius 1 without a
  // kernel and 3 channels, the root is about 54.4, so t1 is about 281.6 and a distance of 240
  // weighs about 0.51. With m = 0 both limits are 0, and even a distance of 0 gets no weight.
  const float t0 = 2.0f * m;
  return {t0, t0 + h * std::sqrt(8.0f * (m * m) * term / channels)};
}

float meanSquaredSigma(float sigma_r, float sigma_g, float sigma_b) {
  // Averages the variances, not the sigmas: 10, 10 and 20 give 200.
  return (sigma_r * sigma_r + sigma_g * sigma_g + sigma_b * sigma_b) / 3.0f;
}

int clampTo(int v, int last) {
  return v < 0 ? 0 : (v > last ? last : v);
}

// Mean squared difference of two patches, the centre left out, weighted by the kernel
// when there is one; samples outside the image read the nearest pixel inside it.
float weighted_l2_distance(const float* plane, int x1, int y1, int x2, int y2, int radius,
                           int width, int height, const std::vector<float>& kernel) {
  // Without a neighbourhood to compare, any two pixels count as identical.
  if (radius < 1) return 0.0f;
  const int side = 2 * radius + 1;
  float sum = 0.0f, weights = 0.0f;
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx) {
      if (dy == 0 && dx == 0) continue;
      const float a = plane[size_t(clampTo(y1 + dy, height - 1)) * size_t(width) +
                            size_t(clampTo(x1 + dx, width - 1))];
      const float b = plane[size_t(clampTo(y2 + dy, height - 1)) * size_t(width) +
                            size_t(clampTo(x2 + dx, width - 1))];
      const float k =
          kernel.empty() ? 1.0f : kernel[size_t(dy + radius) * size_t(side) + size_t(dx + radius)];
      sum += k * (a - b) * (a - b);
      // The kernel's unit sum includes the centre, which is skipped here, so the sum is divided by
      // the weights really used.
      weights += k;
    }
  return weights > 0.0f ? sum / weights : 0.0f;
}

// The colour filters of nlmeans_sliding_window and nlmeans_org.
void windowedColourMeans(int patch_radius, int search_radius, int step, const float* kernel,
                         int kernel_size, float h, float sigma_r, float sigma_g, float sigma_b,
                         const float* const in[3], float* const out[3], int width, int height) {
  if (width < 1 || height < 1) return;
  step = std::max(1, step);
  const std::vector<float> weights = normalize(kernel, kernel_size, patch_radius);
  const Thresholds limits = thresholdsFor(meanSquaredSigma(sigma_r, sigma_g, sigma_b), h,
                                          patchTerm(weights, patch_radius), 3.0f);
  // Rounding down to a multiple of step keeps offset 0 on the grid, so the pixel itself is a
  // candidate: radius 7 with step 3 visits -6, -3, 0, 3 and 6.
  const int reach = search_radius / step * step;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double sums[3] = {0, 0, 0}, total = 0.0;
      for (int dy = -reach; dy <= reach; dy += step)
        for (int dx = -reach; dx <= reach; dx += step) {
          const int qx = x + dx, qy = y + dy;
          // Candidates outside the image are dropped, whereas patches that stick out over the edge
          // are still compared through clamping.
          if (qx < 0 || qy < 0 || qx >= width || qy >= height) continue;
          float distance = 0.0f;
          for (int c = 0; c < 3; ++c)
            distance +=
                weighted_l2_distance(in[c], x, y, qx, qy, patch_radius, width, height, weights);
          const float w = limits.weight(distance * 0.33333334f);
          if (w <= 0.0f) continue;
          for (int c = 0; c < 3; ++c)
            sums[c] += double(w) * in[c][size_t(qy) * size_t(width) + size_t(qx)];
          total += w;
        }
      const size_t i = size_t(y) * size_t(width) + size_t(x);
      // Outputs are written while later pixels still read the inputs, so the planes must not
      // overlap. The total stays 0 when all sigmas are 0, and the input is then copied.
      for (int c = 0; c < 3; ++c)
        out[c][i] = total > 0.0 ? float(sums[c] / total) : in[c][i];
    }
}

} // namespace

// Compares each pixel with candidates in its own row and below, and adds each one's colour to the
// other's sums, so no pair needs a second visit from its lower end. Means are formed only after
// the last pair. The two counters are printed even when the arguments rule out any work.
void nlmeans_int(int patch_radius, int search_radius, float h, float sigma_r, float sigma_g,
                 float sigma_b, const uint8_t* in_r, const uint8_t* in_g, const uint8_t* in_b,
                 uint8_t* out_r, uint8_t* out_g, uint8_t* out_b, int width, int height) {
  unsigned all_n = 0, use_n = 0;
  if (width > 0 && height > 0 && patch_radius >= 0 && search_radius >= 0) {
    const Thresholds limits = thresholdsFor(meanSquaredSigma(sigma_r, sigma_g, sigma_b), h,
                                            patchTerm({}, patch_radius), 3.0f);
    const uint8_t* in[3] = {in_r, in_g, in_b};
    struct Sums {
      uint64_t c[3];
      uint64_t w;
    };
    std::vector<Sums> sums(size_t(width) * size_t(height), Sums{{0, 0, 0}, 0});
    auto borderRoom = [&](int x, int y) {
      return std::min(std::min(x, y), std::min(width - 1 - x, height - 1 - y));
    };
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int d = search_radius; d >= 0; --d)
          for (int qx = x - d; qx <= x + d; ++qx) {
            const int qy = y + d;
            if (qx < 0 || qx >= width || qy >= height) continue;
            // The radius shrinks until both patches lie inside the image, so the reads below need
            // no clamping. The thresholds still come from the full patch_radius.
            const int r = std::min(patch_radius, std::min(borderRoom(x, y), borderRoom(qx, qy)));
            const int count = (2 * r + 1) * (2 * r + 1) - 1;
            int64_t distance = 0;
            // On the image border r is 0 and so is count; skipping the loop avoids a division by
            // zero and leaves the distance at 0.
            for (int c = 0; c < 3 && count > 0; ++c) {
              int64_t squares = 0;
              for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                  if (dy == 0 && dx == 0) continue;
                  const int a = in[c][size_t(y + dy) * size_t(width) + size_t(x + dx)];
                  const int b = in[c][size_t(qy + dy) * size_t(width) + size_t(qx + dx)];
                  squares += (a - b) * (a - b);
                }
              distance += squares / count;
            }
            distance /= 3;
            ++all_n;
            if (!(float(distance) < limits.t1)) continue;
            ++use_n;
            // Weights are whole numbers here: a ramp value such as 0.5 is cut to 0, so that pair
            // counts in use_n but adds nothing to the sums.
            const uint64_t w =
                float(distance) < limits.t0 ? 1u : uint64_t(limits.weight(float(distance)));
            if (w == 0) continue;
            const size_t p = size_t(y) * size_t(width) + size_t(x);
            const size_t q = size_t(qy) * size_t(width) + size_t(qx);
            for (int c = 0; c < 3; ++c) {
              sums[p].c[c] += w * in[c][q];
              sums[q].c[c] += w * in[c][p];
            }
            sums[p].w += w;
            sums[q].w += w;
          }
    uint8_t* out[3] = {out_r, out_g, out_b};
    for (size_t i = 0; i < sums.size(); ++i)
      for (int c = 0; c < 3; ++c)
        out[c][i] = sums[i].w ? uint8_t(sums[i].c[c] / sums[i].w) : in[c][i];
  }
  std::printf("all_n: %u\n", all_n);
  std::printf("use_n: %u\n", use_n);
}

void nlmeans_sliding_window(int patch_radius, int search_radius, const float* kernel,
                            int kernel_size, float h, float sigma_r, float sigma_g, float sigma_b,
                            const float* in_r, const float* in_g, const float* in_b, float* out_r,
                            float* out_g, float* out_b, int width, int height) {
  const float* in[3] = {in_r, in_g, in_b};
  float* out[3] = {out_r, out_g, out_b};
  // A step of 1 tries every pixel of the search window.
  windowedColourMeans(patch_radius, search_radius, 1, kernel, kernel_size, h, sigma_r, sigma_g,
                      sigma_b, in, out, width, height);
}

void nlmeans_org(int patch_radius, int search_radius, int search_step, const float* kernel,
                 int kernel_size, float h, float sigma_r, float sigma_g, float sigma_b,
                 const float* in_r, const float* in_g, const float* in_b, float* out_r,
                 float* out_g, float* out_b, int width, int height) {
  const float* in[3] = {in_r, in_g, in_b};
  float* out[3] = {out_r, out_g, out_b};
  windowedColourMeans(patch_radius, search_radius, search_step, kernel, kernel_size, h, sigma_r,
                      sigma_g, sigma_b, in, out, width, height);
}

// Grey filter that gathers all sums before it writes any output. With aggregate 0, a match adds
// only the candidate's centre to the pixel; otherwise the candidate's whole patch is laid over the
// pixel's patch, so a pixel collects estimates from every patch that covers it.
void nlmeans(int patch_radius, int search_radius, int aggregate, const float* kernel,
             int kernel_size, float h, float sigma, const float* in, float* out, int width,
             int height) {
  if (width < 1 || height < 1) return;
  const std::vector<float> weights = normalize(kernel, kernel_size, patch_radius);
  // One plane is compared, so sigma squared is used directly and the channel count is 1.
  const Thresholds limits = thresholdsFor(sigma * sigma, h, patchTerm(weights, patch_radius), 1.0f);
  const int P = std::max(0, patch_radius);
  const size_t size = size_t(width) * size_t(height);
  std::vector<double> sums(size, 0.0), totals(size, 0.0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int qy = std::max(0, y - search_radius); qy <= std::min(height - 1, y + search_radius);
           ++qy)
        for (int qx = std::max(0, x - search_radius); qx <= std::min(width - 1, x + search_radius);
             ++qx) {
          const float w = limits.weight(
              weighted_l2_distance(in, x, y, qx, qy, patch_radius, width, height, weights));
          if (w <= 0.0f) continue;
          if (!aggregate) {
            sums[size_t(y) * size_t(width) + size_t(x)] +=
                double(w) * in[size_t(qy) * size_t(width) + size_t(qx)];
            totals[size_t(y) * size_t(width) + size_t(x)] += w;
            continue;
          }
          for (int dy = -P; dy <= P; ++dy)
            for (int dx = -P; dx <= P; ++dx) {
              const int px = x + dx, py = y + dy;
              // Targets outside the image are skipped, while sources outside it read the nearest
              // pixel inside, as in the distance.
              if (px < 0 || py < 0 || px >= width || py >= height) continue;
              const size_t target = size_t(py) * size_t(width) + size_t(px);
              const size_t source = size_t(clampTo(qy + dy, height - 1)) * size_t(width) +
                                    size_t(clampTo(qx + dx, width - 1));
              sums[target] += double(w) * in[source];
              totals[target] += w;
            }
        }
  for (size_t i = 0; i < size; ++i) {
    const float mean = totals[i] > 0.0 ? float(sums[i] / totals[i]) : in[i];
    // Keeps 15 percent of the input: a mean of 100 over an input of 120 gives 85 + 18 = 103. Where
    // no weight arrived, mean is the input itself, so the blend leaves the pixel as it was, up to
    // rounding.
    out[i] = 0.85f * mean + 0.15f * in[i];
  }
}
