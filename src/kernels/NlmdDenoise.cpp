#include "kernels/NlmdDenoise.h"

#include "platform/foundation/ParallelRows.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// Four pixels of a row side by side. Lane-wise IEEE arithmetic: the same value in each
// lane as the scalar code gives for that pixel.
typedef float v4f __attribute__((vector_size(16)));

inline v4f load4(const float* p) {
  v4f v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(float* p, v4f v) {
  std::memcpy(p, &v, sizeof v);
}

template <typename T> T load(const float* p);
template <> inline float load<float>(const float* p) {
  return *p;
}
template <> inline v4f load<v4f>(const float* p) {
  return load4(p);
}

template <typename T> inline void add(float* p, T value);
template <> inline void add<float>(float* p, float value) {
  *p += value;
}
template <> inline void add<v4f>(float* p, v4f value) {
  store4(p, load4(p) + value);
}

// Padding of the planes of `denoise` on every side: the search and patch radii together.
constexpr int kPadding = 8;
constexpr int kPatchRadius = 1;
constexpr int kSearchRadius = 7;
constexpr int kMinBandRows = 16;
constexpr int64_t kMinPairsForThreads = int64_t(1) << 20;

// Where `denoise` wants its result: each finished row of records is normalised straight
// into the destination bytes, which spares a record and three output values per pixel.
struct ImageOutput {
  uint8_t* dst;
  int64_t bytesPerRow;
  int width;
  int height;
  uint8_t* written; // per plane row: 1 once stored
};

uint8_t channelByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return uint8_t(int(v));
}

struct WeightJob {
  rec_t* rec;                // the records to accumulate into, or null to write
  const ImageOutput* output; // the destination image
  int patchRadius;
  int searchRadius;
  float t0;
  float t1;
  const float* plane[3]; // red, green, blue
  int width;
  int height;
  int x0, x1; // centre columns
};

// One band of centre rows of the weight pass. Records of the rows the band owns are
// accumulated in a ring of search radius + 1 planar rows, in exactly the order of the
// row-by-row single-threaded pass: first the terms from the centre rows above the band
// (recomputed here: the band above does not write into this band's rows), then the
// band's own rows in order; within a row, each record's own window in triangle order,
// and the terms it receives as a neighbour in the order of the centre columns.
class WeightBand {
public:
  WeightBand(const WeightJob& job, int first, int end, int ownedEnd)
      : job_(job), first_(first), end_(end), ownedEnd_(ownedEnd), slots_(job.searchRadius + 1),
        columns_(job.x1 - job.x0), ring_(size_t(slots_) * 4 * size_t(job.width)),
        weights_(size_t(2 * job.searchRadius + 1) * size_t(columns_)),
        squares_(size_t(2 * job.patchRadius + 1) * size_t(columns_ + 2 * job.patchRadius)) {}

  int first() const { return first_; }
  int end() const { return end_; }

  // Loads the first rows of the band and adds the terms from the centre rows above it.
  void begin() {
    for (int row = first_; row <= first_ + job_.searchRadius; ++row)
      loadRow(row);
    const int B = job_.searchRadius + job_.patchRadius;
    for (int y = std::max(B, first_ - job_.searchRadius); y < first_; ++y)
      for (int d = job_.searchRadius; d >= first_ - y; --d) {
        computeWeights(y, d);
        addToNeighbours(y, d);
      }
  }

  // Centre row y; then its records are complete and go back to `rec`.
  void row(int y) {
    for (int d = job_.searchRadius; d >= 0; --d) {
      computeWeights(y, d);
      addToCentres(y, d);
      addToNeighbours(y, d);
    }
    storeRow(y);
    loadRow(y + job_.searchRadius + 1);
  }

  // Stores the rows after the last centre row `next` - 1 that still hold terms.
  void finish(int next) {
    for (int row = next; row < next + job_.searchRadius; ++row)
      storeRow(row);
  }

private:
  float* ringRow(int row, int plane) {
    return ring_.data() + (size_t(row % slots_) * 4 + size_t(plane)) * size_t(job_.width);
  }

  bool owned(int row) const { return row >= first_ && row < ownedEnd_; }

  void loadRow(int row) {
    float* r = ringRow(row, 0);
    float* g = ringRow(row, 1);
    float* b = ringRow(row, 2);
    float* w = ringRow(row, 3);
    if (!owned(row) || !job_.rec) {
      std::fill_n(r, job_.width, 0.0f);
      std::fill_n(g, job_.width, 0.0f);
      std::fill_n(b, job_.width, 0.0f);
      std::fill_n(w, job_.width, 0.0f);
      return;
    }
    const rec_t* rec = job_.rec + size_t(row) * size_t(job_.width);
    for (int x = 0; x < job_.width; ++x) {
      r[x] = rec[x].r;
      g[x] = rec[x].g;
      b[x] = rec[x].b;
      w[x] = rec[x].w;
    }
  }

  void storeRow(int row) {
    if (!owned(row)) return;
    if (!job_.rec) return writeImageRow(row);
    const float* r = ringRow(row, 0);
    const float* g = ringRow(row, 1);
    const float* b = ringRow(row, 2);
    const float* w = ringRow(row, 3);
    rec_t* rec = job_.rec + size_t(row) * size_t(job_.width);
    for (int x = 0; x < job_.width; ++x)
      rec[x] = {r[x], g[x], b[x], w[x]};
  }

  // The weighted means of a finished row, truncated to bytes 1..3 of the destination;
  // 0 where no weight arrived.
  void writeImageRow(int row) {
    const ImageOutput& out = *job_.output;
    const int j = row - kPadding;
    if (j < 0 || j >= out.height) return;
    const float* r = ringRow(row, 0) + kPadding;
    const float* g = ringRow(row, 1) + kPadding;
    const float* b = ringRow(row, 2) + kPadding;
    const float* w = ringRow(row, 3) + kPadding;
    uint8_t* dst = out.dst + int64_t(j) * out.bytesPerRow;
    for (int i = 0; i < out.width; ++i) {
      const bool weighted = double(w[i]) > 1e-10;
      dst[i * 4 + 1] = weighted ? channelByte(r[i] / w[i]) : 0;
      dst[i * 4 + 2] = weighted ? channelByte(g[i] / w[i]) : 0;
      dst[i * 4 + 3] = weighted ? channelByte(b[i] / w[i]) : 0;
    }
    out.written[row] = 1;
  }

  // Weights of the centres of row y with their neighbours (x + ox, y + d), ox = -d .. d.
  // Each squared difference of a plane is formed once per offset and row and then
  // summed patch by patch in the order of l2_distance, so every distance is the very
  // float that l2_distance gives.
  void computeWeights(int y, int d) {
    for (int ox = -d; ox <= d; ++ox) {
      float* out = weights_.data() + size_t(ox + d) * size_t(columns_);
      addPatchDistances(job_.plane[1], y, d, ox, out, true);
      addPatchDistances(job_.plane[0], y, d, ox, out, false);
      addPatchDistances(job_.plane[2], y, d, ox, out, false);
      int i = 0;
      for (; i + 4 <= columns_; i += 4)
        store4(out + i, weightOf<v4f>(load4(out + i) * 0.33333334f));
      for (; i < columns_; ++i)
        out[i] = weightOf<float>(out[i] * 0.33333334f);
    }
  }

  // out[i] (= or +=) the mean squared patch difference of `plane` between centre
  // (x0 + i, y) and neighbour (x0 + i + ox, y + d).
  void addPatchDistances(const float* plane, int y, int d, int ox, float* out, bool first) {
    const int P = job_.patchRadius;
    if (P < 1) { // a patch of one pixel has nothing to compare besides its centre
      if (first) std::fill_n(out, columns_, 0.0f);
      return;
    }
    const int span = columns_ + 2 * P;
    const ptrdiff_t width = job_.width;
    for (int dy = -P; dy <= P; ++dy) {
      const float* a = plane + (y + dy) * width + (job_.x0 - P);
      const float* b = a + ptrdiff_t(d) * width + ox;
      float* sq = squares_.data() + size_t(dy + P) * size_t(span);
      int i = 0;
      for (; i + 4 <= span; i += 4) {
        const v4f diff = load4(a + i) - load4(b + i);
        store4(sq + i, diff * diff);
      }
      for (; i < span; ++i) {
        const float diff = a[i] - b[i];
        sq[i] = diff * diff;
      }
    }
    const int count = (2 * P + 1) * (2 * P + 1) - 1;
    // A power of two (8 for 3x3 patches) divides exactly as a product.
    const bool byProduct = (count & (count - 1)) == 0;
    if (byProduct && first)
      addPatchMeans<true, true>(out, span, float(count));
    else if (byProduct)
      addPatchMeans<true, false>(out, span, float(count));
    else if (first)
      addPatchMeans<false, true>(out, span, float(count));
    else
      addPatchMeans<false, false>(out, span, float(count));
  }

  template <bool kByProduct, bool kFirst>
  void addPatchMeans(float* out, int span, float divisor) const {
    const float scale = 1.0f / divisor;
    auto mean = [&](auto sum) { return kByProduct ? sum * scale : sum / divisor; };
    int i = 0;
    for (; i + 4 <= columns_; i += 4) {
      const v4f distance = mean(patchSum<v4f>(i, span));
      store4(out + i, kFirst ? distance : load4(out + i) + distance);
    }
    for (; i < columns_; ++i) {
      const float distance = mean(patchSum<float>(i, span));
      out[i] = kFirst ? distance : out[i] + distance;
    }
  }

  template <typename T> T patchSum(int i, int span) const {
    const int P = job_.patchRadius;
    if (P == 1) { // the 3x3 patch of `denoise`, unrolled; the same sums in the same order
      const float* top = squares_.data() + size_t(i);
      const float* middle = top + span;
      const float* bottom = middle + span;
      T sum = load<T>(top);
      sum += load<T>(top + 1);
      sum += load<T>(top + 2);
      sum += load<T>(middle);
      sum += load<T>(middle + 2);
      sum += load<T>(bottom);
      sum += load<T>(bottom + 1);
      sum += load<T>(bottom + 2);
      return sum;
    }
    T sum = T{};
    for (int dy = -P; dy <= P; ++dy) {
      const float* sq = squares_.data() + size_t(dy + P) * size_t(span) + size_t(i + P);
      for (int dx = -P; dx <= P; ++dx)
        if (dy != 0 || dx != 0) sum += load<T>(sq + dx);
    }
    return sum;
  }

  template <typename T> T weightOf(T distance) const {
    const float t0 = job_.t0, t1 = job_.t1, span = job_.t1 - job_.t0;
    if constexpr (std::is_same_v<T, float>) {
      if (!(distance < t1)) return 0.0f;
      return distance < t0 ? 1.0f : (t1 - distance) / span;
    } else {
      const v4f zero = {0, 0, 0, 0}, one = {1, 1, 1, 1};
      const v4f low = {t0, t0, t0, t0}, high = {t1, t1, t1, t1}, width = {span, span, span, span};
      const v4f linear = (high - distance) / width;
      return distance < high ? (distance < low ? one : linear) : zero;
    }
  }

  // Each centre of row y takes its neighbours' colours, ox ascending. At d = 0 the
  // neighbour is the centre itself.
  void addToCentres(int y, int d) {
    const int x0 = job_.x0;
    float* acc[4] = {ringRow(y, 0) + x0, ringRow(y, 1) + x0, ringRow(y, 2) + x0,
                     ringRow(y, 3) + x0};
    for (int ox = -d; ox <= d; ++ox) {
      const float* w = weights_.data() + size_t(ox + d) * size_t(columns_);
      const size_t q = size_t(y + d) * size_t(job_.width) + size_t(x0 + ox);
      accumulate(acc, w, q);
    }
  }

  // Each neighbour in row y + d takes the centre's colour, in the order of the centre
  // columns (ox descending for one neighbour).
  void addToNeighbours(int y, int d) {
    const size_t p = size_t(y) * size_t(job_.width) + size_t(job_.x0);
    for (int ox = d; ox >= -d; --ox) {
      const int x = job_.x0 + ox;
      float* acc[4] = {ringRow(y + d, 0) + x, ringRow(y + d, 1) + x, ringRow(y + d, 2) + x,
                       ringRow(y + d, 3) + x};
      const float* w = weights_.data() + size_t(ox + d) * size_t(columns_);
      accumulate(acc, w, p);
    }
  }

  // acc[c][i] += w[i] x plane c at (source + i); acc[3][i] += w[i].
  void accumulate(float* const acc[4], const float* w, size_t source) {
    const float* r = job_.plane[0] + source;
    const float* g = job_.plane[1] + source;
    const float* b = job_.plane[2] + source;
    int i = 0;
    for (; i + 4 <= columns_; i += 4) {
      const v4f weight = load4(w + i);
      add<v4f>(acc[0] + i, weight * load4(r + i));
      add<v4f>(acc[1] + i, weight * load4(g + i));
      add<v4f>(acc[2] + i, weight * load4(b + i));
      add<v4f>(acc[3] + i, weight);
    }
    for (; i < columns_; ++i) {
      add<float>(acc[0] + i, w[i] * r[i]);
      add<float>(acc[1] + i, w[i] * g[i]);
      add<float>(acc[2] + i, w[i] * b[i]);
      add<float>(acc[3] + i, w[i]);
    }
  }

  const WeightJob& job_;
  int first_, end_, ownedEnd_;
  int slots_;
  int columns_;
  std::vector<float> ring_;
  std::vector<float> weights_;
  std::vector<float> squares_; // one row of squared differences per patch row
};

float progressAt(int row, int height) {
  return float(row) / float(height);
}

// The rows run in bands through runInRowBands. Whichever band runs on the calling thread
// reports progress and asks whether to go on after each of its rows; once told to stop,
// every band stops at its next row.
bool runWeightRows(const WeightJob& job, int first, int end, int64_t pairsPerRow,
                   nlm_progress_callback_t callback, void* context) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> stop{false};
  std::atomic<int> rowsDone{0};
  auto runBand = [&](int bandFirst, int bandEnd) {
    const int firstRow = first + bandFirst, endRow = first + bandEnd;
    WeightBand band(job, firstRow, endRow, endRow == end ? job.height : endRow);
    band.begin();
    const bool reports = callback && std::this_thread::get_id() == caller;
    int y = firstRow;
    for (; y < endRow && !stop.load(std::memory_order_relaxed); ++y) {
      band.row(y);
      const int done = rowsDone.fetch_add(1, std::memory_order_relaxed) + 1;
      if (reports && callback(progressAt(first + done - 1, job.height), context) == 0) stop = true;
    }
    band.finish(y);
  };
  foundation::runInRowBands(end - first, kMinBandRows, pairsPerRow, runBand, kMinPairsForThreads);
  return !stop;
}

} // namespace

float l2_distance(const float* plane, int x1, int y1, int x2, int y2, int radius, int width) {
  const int n = (2 * radius + 1) * (2 * radius + 1);
  if (n < 2) return 0.0f;
  float sum = 0.0f;
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx) {
      if (dy == 0 && dx == 0) continue;
      const float diff = plane[ptrdiff_t(y1 + dy) * width + (x1 + dx)] -
                         plane[ptrdiff_t(y2 + dy) * width + (x2 + dx)];
      sum += diff * diff;
    }
  return sum / float(n - 1);
}

namespace {

// The thresholds and centre columns of a weight pass; false when there is no centre.
bool makeJob(WeightJob* job, int patch_radius, int search_radius, float h, float sigma_r,
             float sigma_g, float sigma_b, const float* in_r, const float* in_g, const float* in_b,
             int width, int height) {
  if (patch_radius < 0 || search_radius < 0) return false;
  const int B = search_radius + patch_radius;
  if (B >= height - B || B >= width - B) return false;
  const float m = (sigma_r * sigma_r + sigma_g * sigma_g + sigma_b * sigma_b) / 3.0f;
  const float t0 = 2.0f * m;
  const float side = float(2 * patch_radius + 1);
  job->patchRadius = patch_radius;
  job->searchRadius = search_radius;
  job->t0 = t0;
  job->t1 = t0 + h * std::sqrt(8.0f * (m * m) / (3.0f * (side * side)));
  job->plane[0] = in_r;
  job->plane[1] = in_g;
  job->plane[2] = in_b;
  job->width = width;
  job->height = height;
  job->x0 = B;
  job->x1 = width - B;
  return true;
}

bool runWeightPass(const WeightJob& job, nlm_progress_callback_t callback, void* context) {
  const int B = job.searchRadius + job.patchRadius;
  const int64_t pairsPerRow =
      int64_t(job.x1 - job.x0) * int64_t((job.searchRadius + 1) * (job.searchRadius + 1));
  return runWeightRows(job, B, job.height - B, pairsPerRow, callback, context);
}

} // namespace

bool compute_weights(rec_t* rec, int patch_radius, int search_radius, float h, float sigma_r,
                     float sigma_g, float sigma_b, const float* in_r, const float* in_g,
                     const float* in_b, const float*, const float*, const float*, int width,
                     int height, nlm_progress_callback_t callback, void* context) {
  WeightJob job{};
  job.rec = rec;
  if (!makeJob(&job, patch_radius, search_radius, h, sigma_r, sigma_g, sigma_b, in_r, in_g, in_b,
               width, height))
    return true; // no centre pixel: nothing to compare
  return runWeightPass(job, callback, context);
}

bool nlmeans(int patch_radius, int search_radius, float h, float sigma_r, float sigma_g,
             float sigma_b, const float* in_r, const float* in_g, const float* in_b, float* out_r,
             float* out_g, float* out_b, int width, int height, nlm_progress_callback_t callback,
             void* context) {
  if (width < 1 || height < 1) return true;
  std::vector<rec_t> rec(size_t(width) * size_t(height), rec_t{0, 0, 0, 0});
  const bool completed =
      compute_weights(rec.data(), patch_radius, search_radius, h, sigma_r, sigma_g, sigma_b, in_r,
                      in_g, in_b, nullptr, nullptr, nullptr, width, height, callback, context);
  foundation::runInRowBands(height, kMinBandRows, width, [&](int firstRow, int endRow) {
    for (size_t i = size_t(firstRow) * size_t(width); i < size_t(endRow) * size_t(width); ++i) {
      const rec_t& r = rec[i];
      out_r[i] = out_g[i] = out_b[i] = 0.0f;
      if (double(r.w) > 1e-10) {
        out_r[i] = r.r / r.w;
        out_g[i] = r.g / r.w;
        out_b[i] = r.b / r.w;
      }
    }
  });
  return completed;
}

bool denoise(const uint8_t* src, int src_width, int src_height, int src_bytes_per_row, uint8_t* dst,
             int dst_width, int dst_height, int dst_bytes_per_row, nlm_progress_callback_t callback,
             void* context, float h, float sigma) {
  if (dst_width < 1 || dst_height < 1) return true;
  if (!src || !dst || src_width < 1 || src_height < 1) return false;

  const int W = dst_width + 2 * kPadding;
  const int H = dst_height + 2 * kPadding;
  const size_t plane = size_t(W) * size_t(H);
  std::vector<float> input;
  std::vector<uint8_t> written;
  try {
    input.assign(3 * plane, 0.0f); // the padding stays 0
    written.assign(size_t(H), 0);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "denoise: no memory for a %dx%d image\n", dst_width, dst_height);
    return false;
  }
  float* in[3] = {input.data(), input.data() + plane, input.data() + 2 * plane};

  foundation::runInRowBands(dst_height, kMinBandRows, dst_width, [&](int first, int end) {
    for (int j = first; j < end; ++j) {
      const int64_t sy = int64_t(j) * src_height / dst_height;
      const uint8_t* srcRow = src + sy * src_bytes_per_row;
      const size_t at = size_t(j + kPadding) * size_t(W) + kPadding;
      for (int i = 0; i < dst_width; ++i) {
        const uint8_t* px = srcRow + (int64_t(i) * src_width / dst_width) * 4;
        in[0][at + size_t(i)] = float(px[1]);
        in[1][at + size_t(i)] = float(px[2]);
        in[2][at + size_t(i)] = float(px[3]);
      }
    }
  });

  const float s = sigma * 10.0f;
  bool completed = true;
  if (s * s > 0.0f) {
    const ImageOutput output{dst, dst_bytes_per_row, dst_width, dst_height, written.data()};
    WeightJob job{};
    job.output = &output;
    makeJob(&job, kPatchRadius, kSearchRadius, h, s, s, s, in[0], in[1], in[2], W, H);
    try {
      completed = runWeightPass(job, callback, context);
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "denoise: no memory for a %dx%d image\n", dst_width, dst_height);
      return false;
    }
  }

  // Rows the weights never reached are black; with no noise level the image stays as
  // it is (nothing would count as similar).
  const bool passThrough = !(s * s > 0.0f);
  foundation::runInRowBands(dst_height, kMinBandRows, dst_width, [&](int first, int end) {
    for (int j = first; j < end; ++j) {
      if (written[size_t(j + kPadding)]) continue;
      uint8_t* dstRow = dst + int64_t(j) * dst_bytes_per_row;
      const size_t at = size_t(j + kPadding) * size_t(W) + kPadding;
      for (int i = 0; i < dst_width; ++i)
        for (int c = 0; c < 3; ++c)
          dstRow[i * 4 + 1 + c] = passThrough ? uint8_t(in[c][at + size_t(i)]) : 0;
    }
  });
  return completed;
}
