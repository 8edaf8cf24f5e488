/*
 * Computes the pencil grey of a pixel from a hatching texture picked by brightness, a contrast
 * stretch and an edge term that compares the pixel with its neighbours. pencilTone does this for
 * one pixel through the texture getter. For whole rows, PencilPapers::prepare works out texture
 * positions once per run, edgeTermsOfRow fills a row of edge terms, and tonesOfRow joins them with
 * the samples. The lane versions follow the scalar arithmetic step by step, so a change to a
 * formula has to be made in each of them. Decoded textures and their transposed copies sit in a
 * process-wide store under one mutex.
 */
#include "effects/SketchStrokes.h"

#include "effects/TextureGridRows.h"
#include "effects/lanes/Avx2Lanes.h"
#include "effects/lanes/Avx2Words.h"
#include "engine/PostProcess.h"
#include "kernels/Neighbourhood.h"
#include "kernels/ProcessorFeatures.h"
#include "kernels/WorkingImage.h"
#include "platform/foundation/Bundle.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <emmintrin.h>
#include <immintrin.h>
#include <map>
#include <mutex>
#include <vector>

namespace sketch {

namespace {

using Texels = std::shared_ptr<const std::vector<uint8_t>>;

// The textures loadTexture decoded, kept for the life of the process, and the transposed
// texels TextureGrid made of them.
struct LoadedTextures {
  std::mutex mutex;
  std::map<std::string, TexturePtr> byName;
  // Keyed by address, which stays unique because byName keeps its textures alive and no entry is
  // removed.
  std::map<const tex_t*, Texels> transposed;
};

LoadedTextures& loadedTextures() {
  static LoadedTextures loaded;
  return loaded;
}

std::vector<uint8_t> transposedTexelsOf(const tex_t* tex) {
  const size_t width = size_t(tex->width), height = size_t(tex->height);
  std::vector<uint8_t> texels(width * height * 4);
  // Swaps the index order: in a texture 3 wide and 2 high, texel (2, 0) moves from index 2 to
  // index 2 × 2 + 0 = 4.
  for (size_t v = 0; v < height; ++v)
    for (size_t u = 0; u < width; ++u)
      std::copy_n(tex->data + (v * width + u) * 4, 4, texels.data() + (u * height + v) * 4);
  return texels;
}

// The transposed texels of a texture loadTexture holds, made once; nullptr for any other.
Texels sharedTransposedTexels(const tex_t* tex) {
  LoadedTextures& loaded = loadedTextures();
  std::lock_guard lock(loaded.mutex);
  const bool held = std::any_of(loaded.byName.begin(), loaded.byName.end(),
                                [tex](const auto& entry) { return entry.second.get() == tex; });
  // A texture outside the store may be freed and its address used again, so a copy kept under that
  // address could go stale; hold makes a private copy instead.
  if (!held) return nullptr;
  Texels& texels = loaded.transposed[tex];
  // Built with the lock held, so threads that ask for the same texture together wait and share one
  // copy.
  if (!texels) texels = std::make_shared<const std::vector<uint8_t>>(transposedTexelsOf(tex));
  return texels;
}

} // namespace

TexturePtr loadTexture(const std::string& name) {
  LoadedTextures& loaded = loadedTextures();
  // Held through the decoding as well, so two threads asking for one name decode it once; loads of
  // other names wait meanwhile.
  std::lock_guard lock(loaded.mutex);
  // Keyed by where the name resolves: a texture from another resource folder is another file.
  const std::string key = foundation::Bundle::mainBundle().resourcePath() + '\0' + name;
  TexturePtr& texture = loaded.byName[key];
  if (!texture)
    texture = TexturePtr(tex_create_from_file(name),
                         [](const tex_t* t) { tex_free(const_cast<tex_t*>(t)); });
  return texture;
}

const tex_t* toneBand(float m, const tex_t* dark, const tex_t* middle, const tex_t* light) {
  // A limit belongs to the band above it: m of exactly 60/255 takes middle. The lane and row
  // versions compare with the same strict "less than" and must keep doing so.
  if (m < kDarkBandLimit) return dark;
  if (m < kMiddleBandLimit) return middle;
  return light;
}

int edgeRadius(double scaledEdges) {
  // 3.9 gives 3; 0.4 and negative widths give 1, since a radius of 0 would compare the pixel with
  // itself.
  const int n = int(std::trunc(scaledEdges));
  return n > 0 ? n : 1;
}

pixel_t edgeBlur(const WorkingImage& image, int x, int y, int radius) {
  return do_blur(image, x, y, float(radius));
}

namespace {

float stretchedPaper(uint8_t paperByte, float contrast) {
  const float paper = float(paperByte) / 255.0f;
  // With contrast 2, paper byte 200 becomes (200 - 250) × 2 + 250 = 150, or about 0.59, and byte
  // 255 becomes 260, which is clamped to 1. Byte 250 keeps its level at any contrast.
  return std::clamp((paper - kPaperLevel) * contrast + kPaperLevel, 0.0f, 1.0f);
}

float pencilGreyOf(float stretched, float sum, float edge) {
  const float m = sum / 3.0f;
  // Brightness 0.4 with no edge (term 1) on paper 0.5 gives 0.5 × 1.4 × 0.5 = 0.35.
  return stretched * (m + edge) * 0.5f;
}

float pencilGrey(const WorkingImage& image, int x, int y, uint32_t paperSample, float sum,
                 int radius, float contrast) {
  // Just the low byte of the sample, red, counts as the paper's level.
  return pencilGreyOf(stretchedPaper(uint8_t(paperSample & 0xff), contrast), sum,
                      edgeTerm(image, x, y, sum, radius));
}

float edgeTermOfPixel(const WorkingImage& image, int x, int y, int radius) {
  const pixel_t s = sourcePixelOf(image, x, y);
  return edgeTerm(image, x, y, s.r + s.g + s.b, radius);
}

// The neighbours of a row's pixels that lie inside the image, as offsets from the pixel in
// do_blur's order, and the share of each in their mean: do_blur skips the rest, which
// leaves its sums as adding nothing for them would.
struct Neighbours {
  ptrdiff_t offsets[8];
  int count = 0;
  float share = 0.0f;
};

// The neighbours at `radius` of the pixels of row y whose left and right neighbours lie
// inside the image.
Neighbours rowNeighbours(const WorkingImage& image, int y, int radius, size_t rowBytes) {
  const ptrdiff_t across = ptrdiff_t(radius) * 4;
  const ptrdiff_t down = ptrdiff_t(radius) * ptrdiff_t(rowBytes);
  Neighbours n;
  // Float sums depend on their order, so the offsets must stay in this one: top row, the two
  // sides, bottom row.
  if (y >= radius)
    for (ptrdiff_t dx : {-across, ptrdiff_t(0), across})
      n.offsets[n.count++] = dx - down;
  n.offsets[n.count++] = -across;
  n.offsets[n.count++] = across;
  if (y + radius < image.height)
    for (ptrdiff_t dx : {-across, ptrdiff_t(0), across})
      n.offsets[n.count++] = dx + down;
  // Eight neighbours give a share of 1/8, a row too close to one border has five and 1/5, and an
  // image too low for either row leaves the two sides and 1/2. The sides are added
  // unconditionally, so count is at least 2.
  n.share = 1.0f / float(n.count);
  return n;
}

// edgeTerm of the four pixels whose first byte is at `centre`, of the given neighbours:
// each lane takes the scalar steps in the scalar order.
void fourEdgeTerms(const uint8_t* centre, const Neighbours& around, float* terms) {
  const __m128 k = _mm_set1_ps(1.0f / 255.0f);
  const __m128i byteMask = _mm_set1_epi32(0xff);
  // Byte 0 is the alpha/skip byte, so in the little-endian word red, green and blue start at bits
  // 8, 16 and 24.
  auto channel = [&](__m128i pixels, int shift) {
    return _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(pixels, shift), byteMask)), k);
  };
  auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  const __m128i own = load(centre);
  const __m128 sum = _mm_add_ps(_mm_add_ps(channel(own, 8), channel(own, 16)), channel(own, 24));
  __m128 r = _mm_setzero_ps(), g = _mm_setzero_ps(), b = _mm_setzero_ps();
  for (int i = 0; i < around.count; ++i) {
    const __m128i pixels = load(centre + around.offsets[i]);
    r = _mm_add_ps(r, channel(pixels, 8));
    g = _mm_add_ps(g, channel(pixels, 16));
    b = _mm_add_ps(b, channel(pixels, 24));
  }
  const __m128 share = _mm_set1_ps(around.share);
  // The share multiplies each channel before they are added, as the scalar code does; multiplying
  // the total instead could round differently.
  const __m128 blurredSum =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(r, share), _mm_mul_ps(g, share)), _mm_mul_ps(b, share));
  // A channel sum of 1.2 among neighbours averaging 1.5 gives dd = -0.3 × 4 ÷ 3 = -0.4, hence a
  // term of 0.6. From dd = -1 down the term is 0.
  const __m128 dd = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(sum, blurredSum), _mm_set1_ps(4.0f)),
                               _mm_set1_ps(0.3333333f));
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 falling = _mm_max_ps(_mm_setzero_ps(), _mm_add_ps(one, dd));
  const __m128 lighter = _mm_cmpgt_ps(dd, _mm_setzero_ps());
  _mm_storeu_ps(terms, _mm_or_ps(_mm_and_ps(lighter, one), _mm_andnot_ps(lighter, falling)));
}

#if defined(__x86_64__)
// fourEdgeTerms for eight pixels in AVX2 lanes, the same steps in the same order.
LUMI_AVX2 void eightEdgeTerms(const uint8_t* centre, const Neighbours& around, float* terms) {
  const __m256 k = _mm256_set1_ps(1.0f / 255.0f);
  const __m256i byteMask = _mm256_set1_epi32(0xff);
  const __m256i own = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(centre));
  // Blue needs no mask: the logical shift by 24 leaves nothing but the top byte.
  const __m256 sum = _mm256_add_ps(
      _mm256_add_ps(
          _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(own, 8), byteMask)),
                        k),
          _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(own, 16), byteMask)),
                        k)),
      _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(own, 24)), k));
  __m256 r = _mm256_setzero_ps(), g = _mm256_setzero_ps(), b = _mm256_setzero_ps();
  for (int i = 0; i < around.count; ++i) {
    const __m256i pixels =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(centre + around.offsets[i]));
    r = _mm256_add_ps(
        r, _mm256_mul_ps(
               _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(pixels, 8), byteMask)), k));
    g = _mm256_add_ps(
        g, _mm256_mul_ps(
               _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(pixels, 16), byteMask)), k));
    b = _mm256_add_ps(b, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(pixels, 24)), k));
  }
  const __m256 share = _mm256_set1_ps(around.share);
  const __m256 blurredSum = _mm256_add_ps(
      _mm256_add_ps(_mm256_mul_ps(r, share), _mm256_mul_ps(g, share)), _mm256_mul_ps(b, share));
  const __m256 dd =
      _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(sum, blurredSum), _mm256_set1_ps(4.0f)),
                    _mm256_set1_ps(0.3333333f));
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 falling = _mm256_max_ps(_mm256_setzero_ps(), _mm256_add_ps(one, dd));
  const __m256 lighter = _mm256_cmp_ps(dd, _mm256_setzero_ps(), _CMP_GT_OQ);
  _mm256_storeu_ps(terms, _mm256_blendv_ps(falling, one, lighter));
}

// PencilPapers::tonesOfRow of the first pixels of a row in AVX2 lanes, each taking the
// scalar steps; samples holds each band's packed samples. Returns how many it took.
LUMI_AVX2 int pencilTonesInLanes(const uint8_t* pixels, int count, const uint32_t* const* samples,
                                 float contrast, const float* edges, float* tones) {
  const __m256 dark = _mm256_set1_ps(kDarkBandLimit), middle = _mm256_set1_ps(kMiddleBandLimit);
  const __m256 half = _mm256_set1_ps(0.5f), full = _mm256_set1_ps(255.0f);
  const __m256i byteMask = _mm256_set1_epi32(0xff);
  int x = 0;
  // Takes whole groups of eight: for a count of 21 it returns 16 and leaves the last five pixels
  // to the scalar loop of tonesOfRow.
  for (; x + 8 <= count; x += 8) {
    const __m256 m = avx2_words::unitChannelMean(pixels + 4 * x);
    // The samples are loaded as floats just so that blendv can choose among them; no arithmetic
    // touches them before they are cast back to integers.
    const __m256 dark0 = _mm256_loadu_ps(reinterpret_cast<const float*>(samples[0] + x));
    const __m256 middle1 = _mm256_loadu_ps(reinterpret_cast<const float*>(samples[1] + x));
    const __m256 light2 = _mm256_loadu_ps(reinterpret_cast<const float*>(samples[2] + x));
    const __m256 upper = _mm256_blendv_ps(light2, middle1, _mm256_cmp_ps(m, middle, _CMP_LT_OQ));
    // The dark choice must come last: a pixel of brightness 0.1 is below both limits, and the
    // middle paper would win if the blends were swapped.
    const __m256 sample = _mm256_blendv_ps(upper, dark0, _mm256_cmp_ps(m, dark, _CMP_LT_OQ));
    const __m256i paper = _mm256_and_si256(_mm256_castps_si256(sample), byteMask);
    // stretchedPaper of the byte, worked out rather than gathered: gathers are slow.
    const __m256 level = _mm256_set1_ps(kPaperLevel);
    const __m256 stretch = _mm256_min_ps(
        _mm256_max_ps(
            _mm256_add_ps(
                _mm256_mul_ps(_mm256_sub_ps(_mm256_div_ps(_mm256_cvtepi32_ps(paper), full), level),
                              _mm256_set1_ps(contrast)),
                level),
            _mm256_setzero_ps()),
        _mm256_set1_ps(1.0f));
    const __m256 tone =
        _mm256_mul_ps(_mm256_mul_ps(stretch, _mm256_add_ps(m, _mm256_loadu_ps(edges + x))), half);
    _mm256_storeu_ps(tones + x, tone);
  }
  return x;
}
#endif

#if defined(__x86_64__)
// Lets these functions use AVX-512 while the rest is built for a lesser processor. Running one
// without the processor check in edgeTermsOfRow can stop the program with an illegal instruction.
#define LUMI_AVX512 __attribute__((target("avx2,avx512f")))
// The AVX-512 headers' undefined vectors read as uninitialised to the compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Testing the foundation set is enough as long as the functions below keep to its instructions;
// one from another AVX-512 set would need its own test and target.
bool hasAvx512() {
  return processor_features::has(processor_features::Feature::avx512f);
}

LUMI_AVX512 inline __m512 scaledChannel(__m512i pixels, unsigned shift) {
  const __m512i bytes = _mm512_and_si512(_mm512_srli_epi32(pixels, shift), _mm512_set1_epi32(0xff));
  return _mm512_mul_ps(_mm512_cvtepi32_ps(bytes), _mm512_set1_ps(1.0f / 255.0f));
}

// fourEdgeTerms for sixteen pixels in AVX-512 lanes, the same steps in the same order.
LUMI_AVX512 void sixteenEdgeTerms(const uint8_t* centre, const Neighbours& around, float* terms) {
  // Reads 64 bytes here and at each neighbour offset, so the caller has to make sure that all
  // sixteen pixels have their left and right neighbours inside the row.
  const __m512i own = _mm512_loadu_si512(centre);
  const __m512 sum = _mm512_add_ps(_mm512_add_ps(scaledChannel(own, 8), scaledChannel(own, 16)),
                                   scaledChannel(own, 24));
  __m512 r = _mm512_setzero_ps(), g = _mm512_setzero_ps(), b = _mm512_setzero_ps();
  for (int i = 0; i < around.count; ++i) {
    const __m512i pixels = _mm512_loadu_si512(centre + around.offsets[i]);
    r = _mm512_add_ps(r, scaledChannel(pixels, 8));
    g = _mm512_add_ps(g, scaledChannel(pixels, 16));
    b = _mm512_add_ps(b, scaledChannel(pixels, 24));
  }
  const __m512 share = _mm512_set1_ps(around.share);
  const __m512 blurredSum = _mm512_add_ps(
      _mm512_add_ps(_mm512_mul_ps(r, share), _mm512_mul_ps(g, share)), _mm512_mul_ps(b, share));
  const __m512 dd =
      _mm512_mul_ps(_mm512_mul_ps(_mm512_sub_ps(sum, blurredSum), _mm512_set1_ps(4.0f)),
                    _mm512_set1_ps(0.3333333f));
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512 falling = _mm512_max_ps(_mm512_setzero_ps(), _mm512_add_ps(one, dd));
  const __mmask16 lighter = _mm512_cmp_ps_mask(dd, _mm512_setzero_ps(), _CMP_GT_OQ);
  _mm512_storeu_ps(terms, _mm512_mask_blend_ps(lighter, falling, one));
}

// edgeTermsOfRow's vector stretch from x on; returns where it ended.
LUMI_AVX512 int wideEdgeTerms(const WorkingImage& image, const uint8_t* rowStart, int x, int radius,
                              const Neighbours& around, float* terms) {
  // The last of the sixteen pixels, x + 15, still needs its right neighbour, x + 15 + radius,
  // inside the image.
  for (; x + 15 + radius < image.width; x += 16)
    sixteenEdgeTerms(rowStart + size_t(x) * 4, around, terms + x);
  return x;
}
#pragma GCC diagnostic pop
#endif

// The tiled coordinate tex_get_pixel_bilinear_rgba samples at.
float wrapped(float u) {
  // Tiles by keeping the fraction: 2.25 becomes 0.25 and 1 becomes 0. The negated test below sends
  // NaN to 0 along with negative values.
  if (u >= 1.0f) u -= std::floor(u);
  if (!(u >= 0.0f)) return 0.0f;
  return u > 1.0f ? 1.0f : u;
}

} // namespace

float pencilTone(const WorkingImage& image, int x, int y, int width, int height, const tex_t* dark,
                 const tex_t* middle, const tex_t* light, int radius, float contrast) {
  const pixel_t s = sourcePixelOf(image, x, y);
  const float sum = s.r + s.g + s.b;
  const float m = sum / 3.0f;
  // At width 1000, x = 600 gives u = 1.5, the middle of the second tile. PencilPapers::prepare
  // repeats this formula, and the two must stay the same for both paths to agree.
  const float u = float(x) * 2.5f / float(width);
  const float v = float(y) * 2.5f / float(height);
  const uint32_t t = tex_get_pixel_bilinear_rgba(toneBand(m, dark, middle, light), u, v);
  return pencilGrey(image, x, y, t, sum, radius, contrast);
}

void edgeTermsOfRow(const WorkingImage& image, const GridRow& row, int radius, float* terms) {
  const int y = row.y;
  int x = 0;
  // Rows within the radius of the top or bottom take the neighbours inside the image.
  const bool wholeRow = image.data != nullptr && WorkingImage::bytesPerPixel == 4 &&
                        row.step == 1 && row.width == image.width && y >= 0 && y < image.height;
  if (wholeRow) {
    // The first `radius` columns have no left neighbour inside the image; the cap keeps the loop
    // within an image narrower than the radius.
    const int firstInside = std::min(radius, row.width);
    for (; x < firstInside; ++x)
      terms[x] = edgeTermOfPixel(image, x, y, radius);
    const size_t rowBytes = size_t(image.width) * 4;
    const Neighbours around = rowNeighbours(image, y, radius, rowBytes);
    const uint8_t* rowStart = image.data + size_t(y) * rowBytes;
#if defined(__x86_64__)
    // Each loop takes what the wider one left. At width 100 and radius 3 the sixteens cover
    // columns 3 to 82, an eight covers 83 to 90, a four covers 91 to 94, and the scalar loop
    // finishes 95 to 99.
    if (avx2_lanes::enabled() && hasAvx512())
      x = wideEdgeTerms(image, rowStart, x, radius, around, terms);
    if (avx2_lanes::enabled())
      for (; x + 7 + radius < image.width; x += 8)
        eightEdgeTerms(rowStart + size_t(x) * 4, around, terms + x);
#endif
    for (; x + 3 + radius < image.width; x += 4)
      fourEdgeTerms(rowStart + size_t(x) * 4, around, terms + x);
  }
  // Terms are stored by column, so with a step of 2 the odd entries stay as they were.
  for (; x < row.width; x += row.step)
    terms[x] = edgeTermOfPixel(image, x, y, radius);
}

float* rowScratch(int width) {
  thread_local std::vector<float> scratch;
  // Grows but does not shrink. A wider request on the same thread may move the buffer, so earlier
  // pointers end there, and the values of the last use are still in it.
  if (scratch.size() < size_t(std::max(width, 0))) scratch.resize(size_t(width));
  return scratch.data();
}

TextureGrid::Axis TextureGrid::axisOf(float coordinate, int size, size_t stride) {
  const float f = wrapped(coordinate) * float(size);
  int cell = int(std::floor(f));
  // The blend reads cell and cell + 1, so the last cell moves back by one. With size 4, coordinate
  // 1.375 gives f = 1.5, cell 1 and weight 0.5, while 0.875 gives f = 3.5, cell 2 and weight 1.5.
  // Such weights above 1 are why the blended value is clamped afterwards. A size of at least 2,
  // which prepare checks, keeps the cell from going negative.
  if (cell + 1 >= size) cell = size - 2;
  return {size_t(cell) * stride, f - float(cell)};
}

uint64_t TextureGrid::nextSerial() {
  static std::atomic<uint64_t> serial{0};
  // The first serial is 1, so the 0 of a grid not yet prepared matches none handed out.
  return ++serial;
}

void TextureGrid::splitAxes(int vSize) {
  uOffsets_.resize(byU_.size());
  uWeights_.resize(byU_.size());
  for (size_t i = 0; i < byU_.size(); ++i) {
    uOffsets_[i] = int32_t(byU_[i].offset);
    uWeights_[i] = byU_[i].weight;
  }
  vCells_.resize(byV_.size());
  vWeights_.resize(byV_.size());
  for (size_t j = 0; j < byV_.size(); ++j) {
    // Turns the byte offset back into a cell number: with a stride of 400, offset 1200 is cell 3.
    // This needs the stride the offsets were made with, so it runs after hold and axisOf.
    vCells_[j] = int32_t(byV_[j].offset / vStride_);
    vWeights_[j] = byV_[j].weight;
  }
  vSize_ = vSize;
}

void TextureGrid::hold(const tex_t* tex, Layout layout) {
  const size_t width = size_t(tex->width), height = size_t(tex->height);
  if (layout == Layout::AsStored) {
    sharedTransposed_.reset();
    // Borrowed, not copied: the texture has to outlive the use of this grid. The strides set next
    // must be in place before prepare calls axisOf, which multiplies by them.
    texels_ = tex->data;
    uStride_ = 4;
    vStride_ = width * 4;
    return;
  }
  // Texel (u, v) at u × height + v: moving along v moves one texel. A loaded texture's
  // are made once and shared.
  sharedTransposed_ = sharedTransposedTexels(tex);
  if (sharedTransposed_) {
    transposed_.clear();
    texels_ = sharedTransposed_->data();
  } else {
    transposed_ = transposedTexelsOf(tex);
    // Taken after the assignment, which replaces the vector's storage.
    texels_ = transposed_.data();
  }
  uStride_ = height * 4;
  vStride_ = 4;
}

void PencilPapers::prepare(const tex_t* dark, const tex_t* middle, const tex_t* light, int width,
                           int height, float contrast) {
  for (int paper = 0; paper < 256; ++paper)
    stretched_[size_t(paper)] = stretchedPaper(uint8_t(paper), contrast);
  contrast_ = contrast;
  // This order fixes the band numbers 0, 1 and 2 used by toneOfPixel, tonesOfRow and
  // pencilTonesInLanes. The grids keep the default layout and so point into these textures, which
  // must stay loaded for the run.
  const tex_t* papers[3] = {dark, middle, light};
  for (int i = 0; i < 3; ++i)
    grids_[i].prepare(
        papers[i], width, [width](int x) { return float(x) * 2.5f / float(width); }, height,
        [height](int y) { return float(y) * 2.5f / float(height); });
}

const float* PencilPapers::tonesOfRow(const GridRow& row, const float* edges) const {
  // Per thread, so that several threads can work on rows of the same const object.
  thread_local TextureGridRows rows[3];
  const uint32_t* samples[3];
  for (size_t band = 0; band < 3; ++band)
    if (!(samples[band] = rows[band].samplesOfRow(grids_[band], row, 1))) return nullptr;
  thread_local std::vector<float> tones;
  if (tones.size() < size_t(row.width)) tones.resize(size_t(row.width));
  int32_t x = 0;
#if defined(__x86_64__)
  if (avx2_lanes::enabled())
    x = pencilTonesInLanes(row.source, row.width, samples, contrast_, edges, tones.data());
#endif
  constexpr float k = 1.0f / 255.0f;
  // Goes on where the lanes stopped, or from column 0 without them.
  const uint8_t* pixel = row.source + size_t(x) * 4;
  for (; x < row.width; ++x, pixel += 4) {
    const float sum = float(pixel[1]) * k + float(pixel[2]) * k + float(pixel[3]) * k;
    const float m = sum / 3.0f;
    const size_t band = m < kDarkBandLimit ? 0 : m < kMiddleBandLimit ? 1 : 2;
    // Bytes 60, 90, 120 give m = 90/255, about 0.353, so band 1; with a stretched paper of 0.98
    // and edge term 1 the tone is 0.98 × 1.353 × 0.5, about 0.66. The sample indexes 256 entries
    // unmasked, so it must be below 256.
    tones[size_t(x)] = stretched_[samples[band][x]] * (m + edges[x]) * 0.5f;
  }
  return tones.data();
}

} // namespace sketch
