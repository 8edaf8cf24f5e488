#pragma once

// The shared recipe of the sketch looks: hatching papers chosen by tone band, the paper
// contrast around a light level, and the edge term that darkens pixels darker than
// their surroundings.

#include "engine/GridRow.h"
#include "kernels/Pixel.h"
#include "kernels/Texture.h"
#include "kernels/WorkingImage.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <memory>
#include <string>
#include <vector>

namespace sketch {

using TexturePtr = std::shared_ptr<const tex_t>;

// The picture resource as a texture (R, G, B, X); an empty texture, which samples as
// black, when the resource is missing. Decoded once per process and then shared: the
// sketch looks' papers are a handful of small pictures that every run would decode again.
TexturePtr loadTexture(const std::string& name);

// The light paper level the hatching is stretched around, and the tone-band limits.
constexpr float kPaperLevel = 250.0f / 255.0f;
constexpr float kDarkBandLimit = 60.0f / 255.0f;
constexpr float kMiddleBandLimit = 150.0f / 255.0f;

// The hatching of brightness m (0..1): `dark` below 60/255, `middle` below 150/255, else
// `light`.
const tex_t* toneBand(float m, const tex_t* dark, const tex_t* middle, const tex_t* light);

// Each byte value ÷ 255, as the float division gives it.
inline const std::array<float, 256> kByteFractions = [] {
  std::array<float, 256> fractions{};
  for (int i = 0; i < 256; ++i)
    fractions[size_t(i)] = float(i) / 255.0f;
  return fractions;
}();

// The bytes of a packed texture sample (red in bits 0-7) each ÷ 255.
inline pixel_t unpack(uint32_t packed) {
  return {kByteFractions[packed & 0xff], kByteFractions[(packed >> 8) & 0xff],
          kByteFractions[(packed >> 16) & 0xff]};
}

// The edge radius for an already scaled edge width: its integer part, at least 1.
int edgeRadius(double scaledEdges);

// do_blur of the working image at (x, y) with an integer radius.
pixel_t edgeBlur(const WorkingImage& image, int x, int y, int radius);

// edgeBlur where all eight neighbours lie inside the image, summed in do_blur's order (top
// row, the two sides, bottom row) without the calls and checks.
inline pixel_t eightNeighbourBlur(const WorkingImage& image, int x, int y, int radius) {
  if (x < radius || y < radius || x + radius >= image.width || y + radius >= image.height ||
      image.data == nullptr)
    return edgeBlur(image, x, y, radius);
  constexpr float k = 1.0f / 255.0f;
  const size_t bytesPerPixel = size_t(WorkingImage::bytesPerPixel);
  const size_t rowBytes = size_t(image.width) * bytesPerPixel;
  const uint8_t* centre = image.data + size_t(y) * rowBytes + size_t(x) * bytesPerPixel;
  const ptrdiff_t across = ptrdiff_t(radius) * ptrdiff_t(bytesPerPixel);
  const ptrdiff_t down = ptrdiff_t(radius) * ptrdiff_t(rowBytes);
  const uint8_t* neighbours[8] = {centre - down - across, centre - down,
                                  centre - down + across, centre - across,
                                  centre + across,        centre + down - across,
                                  centre + down,          centre + down + across};
  float r = 0, g = 0, b = 0;
  for (const uint8_t* p : neighbours) {
    r += p[1] * k;
    g += p[2] * k;
    b += p[3] * k;
  }
  const float share = 1.0f / 8.0f;
  return {r * share, g * share, b * share};
}

// 1 where the pixel (channel sum `sum`) is at least as light as the mean of its eight
// neighbours at `radius`, falling towards 0 the darker it is than them.
inline float edgeTerm(const WorkingImage& image, int x, int y, float sum, int radius) {
  const pixel_t blurred = eightNeighbourBlur(image, x, y, radius);
  const float dd = ((sum - (blurred.r + blurred.g + blurred.b)) * 4.0f) * 0.3333333f;
  return dd > 0.0f ? 1.0f : std::max(0.0f, 1.0f + dd);
}

// edgeTerm of every pixel of a grid row, each with the sum of its own channels, stored at
// terms[x]; terms holds at least row.width values.
void edgeTermsOfRow(const WorkingImage& image, const GridRow& row, int radius, float* terms);

// A row's worth of floats for the calling thread, reused from row to row.
float* rowScratch(int width);

// The pencil drawing's grey at (x, y) of a width × height image: the tone band's paper
// tiled 2.5 times, contrast-stretched by `contrast` around the paper level, times the
// mean of brightness and edge term.
float pencilTone(const WorkingImage& image, int x, int y, int width, int height, const tex_t* dark,
                 const tex_t* middle, const tex_t* light, int radius, float contrast);

// tex_get_pixel_bilinear_rgba over a run's grid: the texture's cell and weight of each u
// (indexed by one image axis) and each v (by the other) are worked out once, and a sample
// is the very packed value the getter returns.
class TextureGrid {
public:
  // How the texture is held: as stored, or transposed when the v index follows the image
  // row, so that a row's samples lie close together in memory.
  enum class Layout { AsStored, Transposed };

  // uOf(i) for i < uCount and vOf(j) for j < vCount are the coordinates the look asks for.
  template <class UOf, class VOf>
  void prepare(const tex_t* tex, int uCount, UOf&& uOf, int vCount, VOf&& vOf,
               Layout layout = Layout::AsStored) {
    const bool usable = tex && tex->data && tex->width >= 2 && tex->height >= 2;
    byU_.resize(size_t(std::max(uCount, 0)));
    byV_.resize(size_t(std::max(vCount, 0)));
    texels_ = nullptr;
    serial_ = nextSerial();
    if (!usable) return;
    hold(tex, layout);
    for (int i = 0; i < uCount; ++i)
      byU_[size_t(i)] = axisOf(uOf(i), tex->width, uStride_);
    for (int j = 0; j < vCount; ++j)
      byV_[size_t(j)] = axisOf(vOf(j), tex->height, vStride_);
    splitAxes(tex->height);
  }

  uint32_t at(int uIndex, int vIndex) const {
    if (!texels_) return 0;
    const __m128i words = wordsAt(uIndex, vIndex);
    const __m128i halves = _mm_packs_epi32(words, _mm_setzero_si128());
    const uint32_t packed = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(halves, halves)));
    return packed & 0x00ffffffu;
  }

  // The sample's channels as four 32-bit lanes (0 .. 255 each, the fourth unused); the
  // texture must be usable.
  __m128i wordsAt(int uIndex, int vIndex) const {
    const Axis& u = byU_[size_t(uIndex)];
    const Axis& v = byV_[size_t(vIndex)];
    const uint8_t* p00 = texels_ + u.offset + v.offset;
    const uint8_t* p10 = p00 + uStride_;
    const uint8_t* p01 = p00 + vStride_;
    const uint8_t* p11 = p01 + uStride_;
    // All channels at once, each lane taking the scalar steps: the bilinear blend, the
    // clamp to 0 .. 255 and the truncation.
    const __m128 tx = _mm_set1_ps(u.weight), ty = _mm_set1_ps(v.weight);
    const __m128 otherTx = _mm_set1_ps(1.0f - u.weight), otherTy = _mm_set1_ps(1.0f - v.weight);
    const __m128 value = _mm_add_ps(
        _mm_mul_ps(_mm_add_ps(_mm_mul_ps(texel(p11), tx), _mm_mul_ps(texel(p01), otherTx)), ty),
        _mm_mul_ps(_mm_add_ps(_mm_mul_ps(texel(p10), tx), _mm_mul_ps(texel(p00), otherTx)),
                   otherTy));
    const __m128 clamped = _mm_min_ps(_mm_max_ps(value, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    return _mm_cvttps_epi32(clamped);
  }

  // The first byte of at(uIndex, vIndex), blended in one scalar lane by the same steps.
  uint8_t firstByteAt(int uIndex, int vIndex) const {
    if (!texels_) return 0;
    const Axis& u = byU_[size_t(uIndex)];
    const Axis& v = byV_[size_t(vIndex)];
    const uint8_t* p00 = texels_ + u.offset + v.offset;
    const float t00 = p00[0], t10 = p00[uStride_], t01 = p00[vStride_],
                t11 = p00[vStride_ + uStride_];
    const float tx = u.weight, ty = v.weight, otherTx = 1.0f - tx, otherTy = 1.0f - ty;
    const float value = (t11 * tx + t01 * otherTx) * ty + (t10 * tx + t00 * otherTx) * otherTy;
    return uint8_t(int(std::min(std::max(value, 0.0f), 255.0f)));
  }

  bool usable() const { return texels_ != nullptr; }

private:
  static __m128 texel(const uint8_t* p) {
    int32_t bytes;
    std::memcpy(&bytes, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i widened =
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
    return _mm_cvtepi32_ps(widened);
  }

  struct Axis {
    size_t offset = 0;
    float weight = 0.0f;
  };
  static Axis axisOf(float coordinate, int size, size_t stride);
  static uint64_t nextSerial();
  void hold(const tex_t* tex, Layout layout);
  // The offsets and weights of byU_ and the cells and weights of byV_ in arrays of their
  // own, for vector loads; vSize texels lie along v.
  void splitAxes(int vSize);

  friend class TextureGridRows;
  // Tells this preparation's grid apart from every other one, for caches of its samples.
  uint64_t serial_ = 0;
  std::vector<int32_t> uOffsets_;
  std::vector<float> uWeights_;
  std::vector<int32_t> vCells_;
  std::vector<float> vWeights_;
  int vSize_ = 0;
  const uint8_t* texels_ = nullptr;
  std::vector<uint8_t> transposed_;
  std::shared_ptr<const std::vector<uint8_t>> sharedTransposed_;
  size_t uStride_ = 4, vStride_ = 0;
  std::vector<Axis> byU_, byV_;
};

// The pencil papers of the three tone bands over a run's grid, u = x × 2.5 ÷ width and
// v = y × 2.5 ÷ height.
class PencilPapers {
public:
  void prepare(const tex_t* dark, const tex_t* middle, const tex_t* light, int width, int height,
               float contrast);
  // pencilTone through the prepared grids of the working-image pixel (x, y), whose four
  // bytes (skip, red, green, blue) are at `pixel`, for its already worked out edge term.
  float toneOfPixel(const uint8_t* pixel, int x, int y, float edge) const {
    constexpr float k = 1.0f / 255.0f;
    const float sum = float(pixel[1]) * k + float(pixel[2]) * k + float(pixel[3]) * k;
    const float m = sum / 3.0f;
    const int band = m < kDarkBandLimit ? 0 : m < kMiddleBandLimit ? 1 : 2;
    return stretched_[grids_[band].firstByteAt(x, y)] * (m + edge) * 0.5f;
  }
  // toneOfPixel of every pixel of a grid row that takes every pixel of the prepared width,
  // for their edge terms, in the calling thread's scratch (valid until its next call);
  // nullptr for any other row, whose tones are left to toneOfPixel.
  const float* tonesOfRow(const GridRow& row, const float* edges) const;

private:
  TextureGrid grids_[3];
  // The contrast-stretched paper of each paper byte.
  std::array<float, 256> stretched_{};
  float contrast_ = 0.0f;
};

} // namespace sketch
