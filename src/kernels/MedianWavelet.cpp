/*
 * Filters images by a histogram median and by wavelet thresholding, and supplies the row-pointer
 * arrays the wavelet code works on. ctmf cuts the image into vertical stripes and slides column
 * histograms down each one. For denoising, denoise_wav splits pixels into three float planes, and
 * wavelet_denoise pads each plane, transforms, thresholds and inverts it at four shifts and
 * averages the results. Transforms run in place, one level at a time, with Block handing rows and
 * columns to analyse or synthesise. An inverse must get the sizes, level count and banks of its
 * forward transform.
 */
#include "kernels/MedianWavelet.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

// ---- allocators --------------------------------------------------------------------

namespace {

// perror adds the text for errno, which the failed allocation has just set on POSIX systems.
void reportNull(const char* name) {
  std::fprintf(stderr, "%10s: NULL pointer\n", name);
  std::perror(name);
}

// A count of zero or less still gets one element, so a null result means failure and not an empty
// array. The memory comes from malloc or calloc and is released with std::free.
template <class T> T* allocate1d(int count, int zero, const char* name) {
  const size_t bytes = std::max<size_t>(size_t(std::max(count, 0)), 1) * sizeof(T);
  void* p = zero ? std::calloc(bytes, 1) : std::malloc(bytes);
  if (!p) reportNull(name);
  return static_cast<T*>(p);
}

// `rows` must be the count given at allocation, since the table does not store its length. A null
// table is accepted, which lets wavelet_denoise clean up after a partial failure without tests of
// its own.
template <class T> void free2d(T** array, int rows) {
  if (!array) return;
  for (int i = 0; i < rows; ++i)
    std::free(array[i]);
  std::free(array);
}

template <class T> T** allocate2d(int rows, int cols, int zero, const char* name) {
  // Each row is a block of its own, so a pointer into the middle of the table is itself a valid
  // image; denoise_wav uses this to keep three planes in one table.
  T** array = allocate1d<T*>(rows, 1, name);
  if (!array) return nullptr;
  for (int i = 0; i < rows; ++i) {
    array[i] = allocate1d<T>(cols, zero, name);
    if (!array[i]) {
      // Rows 0 to i - 1 exist at this point; they go together with the table, so a failure leaks
      // nothing.
      free2d(array, i);
      return nullptr;
    }
  }
  return array;
}

} // namespace

float** allocate_2d_float(int rows, int cols, int zero) {
  return allocate2d<float>(rows, cols, zero, "allocate_2d_float");
}
double** allocate_2d_double(int rows, int cols, int zero) {
  return allocate2d<double>(rows, cols, zero, "allocate_2d_double");
}
int** allocate_2d_int(int rows, int cols, int zero) {
  return allocate2d<int>(rows, cols, zero, "allocate_2d_int");
}
void free_2d_float(float** array, int rows) {
  free2d(array, rows);
}
void free_2d_double(double** array, int rows) {
  free2d(array, rows);
}
void free_2d_int(int** array, int rows) {
  free2d(array, rows);
}
float* allocate_1d_float(int count, int zero) {
  return allocate1d<float>(count, zero, "allocate_1d_float");
}
double* allocate_1d_double(int count, int zero) {
  return allocate1d<double>(count, zero, "allocate_1d_double");
}
int* allocate_1d_int(int count, int zero) {
  return allocate1d<int>(count, zero, "allocate_1d_int");
}
unsigned char* allocate_1d_uchar(int count, int zero) {
  return allocate1d<unsigned char>(count, zero, "allocate_1d_uchar");
}

// ---- median filter -----------------------------------------------------------------

namespace {

constexpr int kCoarse = 16;
constexpr int kFine = 256;
// One column histogram of 16-bit counters, the unit of the memory budget.
constexpr unsigned long kHistogramBytes = (kCoarse + kFine) * sizeof(uint16_t);

// Counts the 2r + 1 samples of one image column around the current row, at most 255 with the
// radius ctmf accepts, so 16 bits are enough.
struct ColumnHistogram {
  uint16_t coarse[kCoarse];
  uint16_t fine[kFine];

  void change(uint8_t v, int delta) {
    // The upper four bits choose the coarse segment: 183 counts in coarse[11] and fine[183]. Both
    // levels must change together, or valueOfRank would pick a segment that its fine counters
    // contradict.
    coarse[v >> 4] = uint16_t(coarse[v >> 4] + delta);
    fine[v] = uint16_t(fine[v] + delta);
  }
};

// The sum of the 2r + 1 column histograms under the window, kept up to date by adding and removing
// whole columns.
struct KernelHistogram {
  uint32_t coarse[kCoarse];
  uint32_t fine[kFine];

  void clear() {
    std::fill(std::begin(coarse), std::end(coarse), 0u);
    std::fill(std::begin(fine), std::end(fine), 0u);
  }
  // sign is 1 or -1. Only a column added earlier may be taken out, or the unsigned counters would
  // wrap.
  void add(const ColumnHistogram& h, int sign) {
    for (int i = 0; i < kCoarse; ++i)
      coarse[i] = uint32_t(int64_t(coarse[i]) + sign * h.coarse[i]);
    for (int i = 0; i < kFine; ++i)
      fine[i] = uint32_t(int64_t(fine[i]) + sign * h.fine[i]);
  }
  // The value of 0-based rank `rank`: first its coarse segment, then within it.
  uint8_t valueOfRank(uint32_t rank) const {
    // With four samples of 10 and five of 200, rank 4 passes segment 0 because 4 <= 4, skips the
    // empty ones and stops in segment 12, then walks from 192 to 200. The loop limits keep both
    // indices in range even if the rank is not below the number of samples.
    uint32_t below = 0;
    int segment = 0;
    while (segment < kCoarse - 1 && below + coarse[segment] <= rank)
      below += coarse[segment++];
    int v = segment * kCoarse;
    while (v < segment * kCoarse + kCoarse - 1 && below + fine[v] <= rank)
      below += fine[v++];
    return uint8_t(v);
  }
};

struct MedianJob {
  const unsigned char* src;
  unsigned char* dst;
  int width, height, srcStep, dstStep, r, channels;

  uint8_t sample(int x, int y, int c) const {
    // Coordinates beyond the image take the nearest edge sample, so windows at the border are
    // always full.
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return src[int64_t(y) * srcStep + int64_t(x) * channels + c];
  }

  // Output columns [first, end) of one stripe, every channel.
  void filterStripe(int first, int end) const {
    // Histogram k belongs to image column first - r + k: the stripe's own columns and r more on
    // either side.
    const int columns = end - first + 2 * r;
    // The middle of an odd number of samples: r = 1 gives 9 samples and rank 4, with four samples
    // below and four above.
    const uint32_t rank = uint32_t((2 * r + 1) * (2 * r + 1) / 2);
    std::vector<ColumnHistogram> histograms(static_cast<size_t>(columns));
    KernelHistogram kernel;
    for (int c = 0; c < channels; ++c) {
      for (int k = 0; k < columns; ++k) {
        // Starts each channel afresh, with the window of row 0; the rows above the image repeat
        // row 0.
        histograms[size_t(k)] = ColumnHistogram{};
        for (int dy = -r; dy <= r; ++dy)
          histograms[size_t(k)].change(sample(first - r + k, dy, c), 1);
      }
      for (int y = 0; y < height; ++y) {
        // Moves each column down a row: the row leaving the window goes out and the one entering
        // comes in. The clamping in sample is the same for both, so a repeated edge row is removed
        // as often as it was added.
        if (y > 0)
          for (int k = 0; k < columns; ++k) {
            histograms[size_t(k)].change(sample(first - r + k, y - r - 1, c), -1);
            histograms[size_t(k)].change(sample(first - r + k, y + r, c), 1);
          }
        // Rebuilt for every row, because the column histograms it was summed from have just
        // changed.
        kernel.clear();
        for (int k = 0; k <= 2 * r; ++k)
          kernel.add(histograms[size_t(k)], 1);
        for (int x = first; x < end; ++x) {
          const int k = x - first;
          // Output column first + k needs histograms k to k + 2r, so each step right adds one at
          // the end and drops the one before k.
          if (k > 0) {
            kernel.add(histograms[size_t(k + 2 * r)], 1);
            kernel.add(histograms[size_t(k - 1)], -1);
          }
          dst[int64_t(y) * dstStep + int64_t(x) * channels + c] = kernel.valueOfRank(rank);
        }
      }
    }
  }
};

// Rounds up; meant for a of zero or more and a positive b.
int ceilDiv(int64_t a, int64_t b) {
  return int((a + b - 1) / b);
}

} // namespace

void ctmf(const unsigned char* src, unsigned char* dst, int width, int height, int srcStep,
          int dstStep, int r, int channels, unsigned long memsize) {
  // Working in place is refused because filterStripe rereads source rows above the current one,
  // which would already hold output. The radius limit keeps the counters in range, and the image
  // must be at least one window wide and high.
  if (!src || !dst || src == dst || r < 0 || r > 127 || channels < 1 || width < 2 * r + 1 ||
      height < 2 * r + 1 || srcStep == 0 || dstStep == 0) {
    std::fprintf(stderr, "ctmf: arguments out of range; image not filtered\n");
    return;
  }
  // How many histograms fit in memsize, less the 2r margin columns a stripe needs. At least 1, so
  // a tiny memsize gives many narrow stripes and no failure.
  const int64_t budget = std::max<int64_t>(int64_t(memsize / kHistogramBytes) - 2 * r, 1);
  const int stripes = std::max(1, ceilDiv(width - 2 * r, budget));
  // Neighbouring stripes overlap by 2r columns. For width 4000, r = 10 and a budget of 943, there
  // are 5 stripes of 816 columns, starting 796 apart.
  const int stripeWidth = ceilDiv(int64_t(width) + int64_t(stripes) * 2 * r - 2 * r, stripes);
  const MedianJob job{src, dst, width, height, srcStep, dstStep, r, channels};
  for (int i = 0; i < stripes; ++i) {
    const int start = i * (stripeWidth - 2 * r);
    const int end = std::min(start + stripeWidth, width);
    const bool last = i == stripes - 1 || end == width;
    // Interior stripes write only their middle, so the outputs join without gap or overlap: in
    // that example the first ends at column 806, where the second begins.
    const int first = i == 0 ? 0 : start + r;
    const int stop = last ? width : end - r;
    if (first < stop) job.filterStripe(first, stop);
    // Rounding the stripe width up can reach the right edge before the counted number of stripes
    // is used.
    if (last) break;
  }
}

// ---- wavelet transform -------------------------------------------------------------

namespace {

// Orthonormal 8-tap low-pass filter with four vanishing moments.
const double kDaubechies8[8] = {0.2303778133088964,  0.7148465705529154,  0.6308807679298587,
                                -0.0279837694168599, -0.1870348117190931, 0.0308413818355607,
                                0.0328830116668852,  -0.0105974017850690};

// A low-pass filter under its number; highpass derives the matching high-pass taps from it.
struct FilterBank {
  int number;
  const double* lowpass;
  int taps;
};
// The analysis and synthesis members of the orthonormal pair share their low-pass
// filter; synthesis applies it transposed.
const FilterBank kBanks[] = {{68, kDaubechies8, 8}, {9, kDaubechies8, 8}};

const FilterBank* bankNumbered(int number) {
  for (const FilterBank& bank : kBanks)
    if (bank.number == number) return &bank;
  return nullptr;
}

// An unknown number quietly becomes the first bank, so filtering always has taps to use;
// choose_filter is where the substitution is reported.
const FilterBank& bankOrFirst(int number) {
  const FilterBank* bank = bankNumbered(number);
  return bank ? *bank : kBanks[0];
}

// High-pass tap n of a low-pass filter of `taps` taps (quadrature mirror).
double highpass(const FilterBank& bank, int n) {
  // Reversing the taps and alternating the signs makes the filter orthogonal to the low-pass one:
  // the products at n and taps - 1 - n cancel. This needs an even number of taps.
  const double h = bank.lowpass[bank.taps - 1 - n];
  return n % 2 == 0 ? h : -h;
}

// One level over n samples (n even) read and written with a stride.
struct Line {
  float* base;
  int64_t stride;
  float& at(int i) const { return base[i * stride]; }
};

void analyse(const FilterBank& bank, const Line& line, int n, std::vector<float>& ext,
             std::vector<double>& out) {
  // The samples are copied and followed by `taps` more from the start of the line, so a filter
  // running over the end wraps round. ext and out belong to the caller, which reuses their storage
  // from line to line.
  ext.assign(size_t(n + bank.taps), 0.0f);
  for (int i = 0; i < n; ++i)
    ext[size_t(i)] = line.at(i);
  extend_periodic(ext.data(), n, 0, bank.taps);
  out.assign(size_t(n), 0.0);
  const int half = n / 2;
  for (int k = 0; k < half; ++k) {
    double low = 0, high = 0;
    for (int t = 0; t < bank.taps; ++t) {
      low += bank.lowpass[t] * ext[size_t(2 * k + t)];
      high += highpass(bank, t) * ext[size_t(2 * k + t)];
    }
    // The low-pass half goes first, which is what lets the next level of wav2d_inpl work on the
    // top left quarter alone.
    out[size_t(k)] = low;
    out[size_t(half + k)] = high;
  }
  for (int i = 0; i < n; ++i)
    line.at(i) = float(out[size_t(i)]);
}

void synthesise(const FilterBank& bank, const Line& line, int n, std::vector<double>& acc) {
  const int half = n / 2;
  // The coefficients are still being read from the line while samples build up, and a sample
  // gathers parts from several k, so the sum needs storage of its own.
  acc.assign(size_t(n), 0.0);
  for (int k = 0; k < half; ++k) {
    // The transpose of analyse: pair k is spread over the same positions it was computed from.
    // With n = 16 and k = 6 these are 12 to 15 and then 0 to 3. For an orthonormal pair the
    // transpose is the inverse, so unchanged coefficients give back the samples up to rounding.
    const double low = line.at(k), high = line.at(half + k);
    for (int t = 0; t < bank.taps; ++t)
      acc[size_t((2 * k + t) % n)] += bank.lowpass[t] * low + highpass(bank, t) * high;
  }
  for (int i = 0; i < n; ++i)
    line.at(i) = float(acc[size_t(i)]);
}

// Block [row0, row0 + rows) x [col0, col0 + cols) of a row-pointer image.
struct Block {
  float** image;
  int row0, col0, rows, cols;
  // Held by reference, so the banks must outlive the block.
  const WaveletBanks& banks;

  const FilterBank& bank(bool forward) const {
    return bankOrFirst(forward ? banks.analysis : banks.synthesis);
  }
  void filterRows(bool forward) const {
    const FilterBank& filters = bank(forward);
    std::vector<float> ext;
    std::vector<double> work;
    for (int i = 0; i < rows; ++i) {
      const Line line{image[row0 + i] + col0, 1};
      if (forward)
        analyse(filters, line, cols, ext, work);
      else
        synthesise(filters, line, cols, work);
    }
  }
  void filterCols(bool forward) const {
    const FilterBank& filters = bank(forward);
    // The rows are separate allocations with no fixed distance between them, so no stride can
    // describe a column; it is gathered here, filtered and scattered back.
    std::vector<float> column(static_cast<size_t>(rows));
    std::vector<float> ext;
    std::vector<double> work;
    for (int j = 0; j < cols; ++j) {
      for (int i = 0; i < rows; ++i)
        column[size_t(i)] = image[row0 + i][col0 + j];
      const Line line{column.data(), 1};
      if (forward)
        analyse(filters, line, rows, ext, work);
      else
        synthesise(filters, line, rows, work);
      for (int i = 0; i < rows; ++i)
        image[row0 + i][col0 + j] = column[size_t(i)];
    }
  }
  void forwardLevel() const {
    filterRows(true);
    filterCols(true);
  }
  // Undoes the two passes of forwardLevel, last one first.
  void inverseLevel() const {
    filterCols(false);
    filterRows(false);
  }
};

// Index of a sample beyond 0 .. n-1 mirrored back inside.
int mirrored(int i, int n, int phase) {
  // A single sample mirrors to itself; with phase 0 the period would be 0 and the remainder
  // undefined.
  if (n == 1) return 0;
  // Phase 0 reflects about the edge sample, phase 1 about its outer border, so that it is
  // repeated. For n = 4, index -1 gives 1 in phase 0 and 0 in phase 1, and index 4 gives 2 and 3.
  const int period = phase == 0 ? 2 * n - 2 : 2 * n;
  i %= period;
  if (i < 0) i += period;
  if (i < n) return i;
  return phase == 0 ? period - i : period - 1 - i;
}

int roundUp(int v, int multiple) {
  // Never less than one multiple: with 16, 100 becomes 112 and 5 becomes 16.
  return std::max(multiple, (v + multiple - 1) / multiple * multiple);
}

// Selects the packet form of the transform for wavelet_denoise.
constexpr int kWaveletPackets = 0;
constexpr int kLevels = 4;

void transform(float** image, int rows, int cols, int levels, int forward, int packets,
               const WaveletBanks& banks) {
  if (packets)
    wavpack2d_inpl(image, rows, cols, levels, forward, banks);
  else
    wav2d_inpl(image, rows, cols, levels, forward, banks);
}

} // namespace

WaveletBanks choose_filter(int analysisBank, int synthesisBank) {
  // The result holds numbers that are known to exist, so later lookups find exactly the banks
  // chosen here.
  WaveletBanks banks;
  for (auto [number, chosen] :
       {std::pair{analysisBank, &banks.analysis}, std::pair{synthesisBank, &banks.synthesis}}) {
    if (!bankNumbered(number))
      std::fprintf(stderr, "choose_filter: no filter bank %d, using %d\n", number,
                   kBanks[0].number);
    *chosen = bankOrFirst(number).number;
  }
  return banks;
}

// buf points at sample 0 and needs room for `before` floats ahead of it and `after` behind the n
// samples. With n = 4, buf[-1] takes buf[3] and buf[4] takes buf[0]. Sources always lie in 0 ..
// n-1, so an extension longer than the line keeps repeating it.
void extend_periodic(float* buf, int n, int before, int after) {
  if (n <= 0) return;
  for (int i = 1; i <= before; ++i)
    buf[-i] = buf[((-i) % n + n) % n];
  for (int i = 0; i < after; ++i)
    buf[n + i] = buf[(n + i) % n];
}

void extend_mirror(float* buf, int n, int before, int after, int phase) {
  if (phase != 0 && phase != 1) {
    std::printf("extend_mirror: illegal phase\n");
    return;
  }
  // An empty line has nothing to mirror and is left as it is.
  if (n <= 0) return;
  for (int i = 1; i <= before; ++i)
    buf[-i] = buf[mirrored(-i, n, phase)];
  for (int i = 0; i < after; ++i)
    buf[n + i] = buf[mirrored(n + i, n, phase)];
}

void filt_n_dec_all_rows(float** image, int rows, int cols, const WaveletBanks& banks) {
  Block{image, 0, 0, rows, cols, banks}.filterRows(true);
}
void filt_n_dec_all_cols(float** image, int rows, int cols, const WaveletBanks& banks) {
  Block{image, 0, 0, rows, cols, banks}.filterCols(true);
}
void ups_n_filt_all_rows(float** image, int rows, int cols, const WaveletBanks& banks) {
  Block{image, 0, 0, rows, cols, banks}.filterRows(false);
}
void ups_n_filt_all_cols(float** image, int rows, int cols, const WaveletBanks& banks) {
  Block{image, 0, 0, rows, cols, banks}.filterCols(false);
}

void wav2d_inpl(float** image, int rows, int cols, int levels, int forward,
                const WaveletBanks& banks) {
  if (forward) {
    // Each level splits only the low-pass quarter left by the one before: a 64 x 64 image is
    // filtered at 64, 32, 16 and 8. Both sides should be divisible by 2^levels, since a level
    // works on pairs of samples.
    for (int l = 0; l < levels; ++l) {
      filt_n_dec_all_rows(image, rows >> l, cols >> l, banks);
      filt_n_dec_all_cols(image, rows >> l, cols >> l, banks);
    }
  } else {
    // Starts at the smallest quarter, since each level rebuilds the low-pass input of the next
    // larger one.
    for (int l = levels - 1; l >= 0; --l) {
      ups_n_filt_all_cols(image, rows >> l, cols >> l, banks);
      ups_n_filt_all_rows(image, rows >> l, cols >> l, banks);
    }
  }
}

void wavpack2d_inpl(float** image, int rows, int cols, int levels, int forward,
                    const WaveletBanks& banks) {
  // Unlike wav2d_inpl, a level splits every block of the previous one and not just the low-pass
  // quarter: level 2 filters 4 x 4 = 16 blocks, each a quarter of the image high and wide.
  auto level = [&](int l) {
    const int blockRows = rows >> l, blockCols = cols >> l;
    for (int bi = 0; bi < (1 << l); ++bi)
      for (int bj = 0; bj < (1 << l); ++bj) {
        const Block block{image, bi * blockRows, bj * blockCols, blockRows, blockCols, banks};
        if (forward)
          block.forwardLevel();
        else
          block.inverseLevel();
      }
  };
  if (forward)
    for (int l = 0; l < levels; ++l)
      level(l);
  else
    for (int l = levels - 1; l >= 0; --l)
      level(l);
}

int hard_threshold(float** image, int rows, int cols, float threshold) {
  // The low-pass coefficients are thresholded along with the rest. The count includes values that
  // were zero already, as the comparison is inclusive.
  int zeroed = 0;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      if (std::fabs(image[i][j]) <= threshold) {
        image[i][j] = 0.0f;
        ++zeroed;
      }
  return zeroed;
}

int hard_threshold_complex(float** a, float** b, int rows, int cols, float threshold) {
  // Judges each pair by its magnitude, so both parts are kept or zeroed together: 3 and 4 survive
  // any threshold below 5.
  int zeroed = 0;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      if (std::sqrt(a[i][j] * a[i][j] + b[i][j] * b[i][j]) <= threshold) {
        a[i][j] = b[i][j] = 0.0f;
        ++zeroed;
      }
  return zeroed;
}

namespace {

// Rotates the image up by dy and left by dx, wrapping at the edges. Shifts must not be negative,
// and out must not be in, whose samples would be overwritten before they are read.
void shiftedCopy(float** in, float** out, int rows, int cols, int dy, int dx) {
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      out[i][j] = in[(i + dy) % rows][(j + dx) % cols];
}

void complexForward(float** in, float** treeA, float** treeB, int rows, int cols, int levels,
                    int packets, const WaveletBanks& banks) {
  shiftedCopy(in, treeA, rows, cols, 0, 0);
  // The second tree sees the image moved by one sample each way, so its decimation by two keeps
  // the positions the first tree skips.
  shiftedCopy(in, treeB, rows, cols, 1, 1);
  transform(treeA, rows, cols, levels, 1, packets, banks);
  transform(treeB, rows, cols, levels, 1, packets, banks);
}

void complexInverse(float** treeA, float** treeB, float** out, int rows, int cols, int levels,
                    int packets, const WaveletBanks& banks) {
  // Inverts in place: both trees hold images and no longer coefficients afterwards.
  transform(treeA, rows, cols, levels, 0, packets, banks);
  transform(treeB, rows, cols, levels, 0, packets, banks);
  // Tree B is moved back by one row and column before averaging; adding rows - 1 in place of
  // subtracting 1 keeps the remainder from going negative. With unchanged coefficients both halves
  // equal the input, and so does their mean.
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      out[i][j] = 0.5f * (treeA[i][j] + treeB[(i + rows - 1) % rows][(j + cols - 1) % cols]);
}

} // namespace

void complex_wav_forw(float** in, float** treeA, float** treeB, int rows, int cols, int levels,
                      const WaveletBanks& banks) {
  complexForward(in, treeA, treeB, rows, cols, levels, 0, banks);
}
void complex_wav_inv(float** treeA, float** treeB, float** out, int rows, int cols, int levels,
                     const WaveletBanks& banks) {
  complexInverse(treeA, treeB, out, rows, cols, levels, 0, banks);
}
void complex_wav_pack_forw(float** in, float** treeA, float** treeB, int rows, int cols, int levels,
                           const WaveletBanks& banks) {
  complexForward(in, treeA, treeB, rows, cols, levels, 1, banks);
}
void complex_wav_pack_inv(float** treeA, float** treeB, float** out, int rows, int cols, int levels,
                          const WaveletBanks& banks) {
  complexInverse(treeA, treeB, out, rows, cols, levels, 1, banks);
}

void round_and_clip_to_0_255(float** image, int rows, int cols) {
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      image[i][j] = std::clamp(std::round(image[i][j]), 0.0f, 255.0f);
}

// ---- denoising ---------------------------------------------------------------------

void wavelet_denoise(float** in, float** out, int width, int height, float threshold) {
  std::printf("-------------------------------\n");
  std::printf("\nTesting wavelet transform denoising:\n");
  std::printf("\t(Check source to see which banks are being utilized.)\n");
  if (width <= 0 || height <= 0) return;
  const WaveletBanks banks = choose_filter(68, 9);

  // The transform needs sides divisible by 2^levels: mirror the plane out to them.
  const int rows = roundUp(height, 1 << kLevels), cols = roundUp(width, 1 << kLevels);
  // Four arrays are requested before any is checked; the cleanup at the end copes with whichever
  // are null.
  float** padded = allocate_2d_float(rows, cols, 1);
  float** work = allocate_2d_float(rows, cols, 1);
  double** sum = allocate_2d_double(height, width, 1);
  int** count = allocate_2d_int(height, width, 1);
  if (padded && work && sum && count) {
    for (int i = 0; i < rows; ++i) {
      // Phase 1 repeats the edge sample, so the padding continues the picture without a jump.
      const float* source = in[mirrored(i, height, 1)];
      for (int j = 0; j < cols; ++j)
        padded[i][j] = source[mirrored(j, width, 1)];
    }
    // Which coefficients fall under the threshold depends on how samples pair up in the
    // decimation. Averaging over the four one-sample shifts evens out the artefacts tied to a
    // single alignment.
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) {
        shiftedCopy(padded, work, rows, cols, dy, dx);
        transform(work, rows, cols, kLevels, 1, kWaveletPackets, banks);
        // The orthonormal filters double a flat area's low-pass value at each level, so after four
        // levels a plane of value 10 has coefficients of 160 there; the threshold is on that
        // scale.
        hard_threshold(work, rows, cols, threshold);
        transform(work, rows, cols, kLevels, 0, kWaveletPackets, banks);
        for (int i = 0; i < height; ++i)
          for (int j = 0; j < width; ++j) {
            // Undoes the shift: with dy = 1, output row 0 is found in row rows - 1 of the shifted
            // copy. The padding is left out, as just height x width samples are summed.
            sum[i][j] += work[(i - dy + rows) % rows][(j - dx + cols) % cols];
            ++count[i][j];
          }
      }
    for (int i = 0; i < height; ++i)
      for (int j = 0; j < width; ++j)
        out[i][j] = float(sum[i][j] / count[i][j]);
  } else if (in != out) {
    for (int i = 0; i < height; ++i)
      std::copy(in[i], in[i] + width, out[i]);
  }
  // The row counts must match those of the allocations above: padded size for the first two, image
  // size for the others.
  free_2d_float(padded, rows);
  free_2d_float(work, rows);
  free_2d_double(sum, height);
  free_2d_int(count, height);
}

void denoise_wav(const uint8_t* src, int width, int height, int srcBytesPerRow, uint8_t* dst,
                 int dstBytesPerRow, float threshold) {
  std::printf("Noise reduction image: %ux%u\n", unsigned(width), unsigned(height));
  if (width <= 0 || height <= 0) return;
  // One table of 3 x height rows: rows 0 to height - 1 are the plane of byte 1, and the planes of
  // bytes 2 and 3 follow.
  float** planes = allocate_2d_float(3 * height, width, 1);
  // On failure dst is not written at all.
  if (!planes) return;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        planes[c * height + y][x] = src[int64_t(y) * srcBytesPerRow + int64_t(x) * 4 + 1 + c];

  // std::clock counts processor time, not elapsed time.
  const std::clock_t started = std::clock();
  for (int c = 0; c < 3; ++c)
    wavelet_denoise(planes + c * height, planes + c * height, width, height, threshold);
  std::printf("time: %f\n", double(std::clock() - started) / CLOCKS_PER_SEC);

  // The whole source is in the planes by now, so writing cannot disturb the reading even if dst is
  // src. Byte 0 of each destination pixel is left as it was.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        // Filtering can overshoot the byte range, and converting an out-of-range float to uint8_t
        // is undefined, so the clamp must come before the cast.
        const float v = std::clamp(std::round(planes[c * height + y][x]), 0.0f, 255.0f);
        dst[int64_t(y) * dstBytesPerRow + int64_t(x) * 4 + 1 + c] = uint8_t(v);
      }
  free_2d_float(planes, 3 * height);
}
