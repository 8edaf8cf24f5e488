/*
 * Renders seven photo looks by blending the photo with a decoded overlay picture and, for six of
 * them, a blurred copy of the photo. prepare_for_process loads the overlay, makes the copy and
 * reads the two parameters; prepareGridRows then turns these into an overlay sampler and lookup
 * tables; renderGridRow only reads that state, so the three have to run in this order.
 * process_pixel_x works one pixel out directly from the formulas, while rows go through versions
 * of the same formulas in eight or four lanes, or pixel by pixel. Each look therefore exists
 * several times, and a change to one version has to be repeated in the others.
 */
#include "effects/PP_Effects_Bundle3.h"

#include "engine/GridRowLoop.h"

#include "effects/OverlayLookMath.h"
#include "effects/OverlayRowBlends.h"
#include "effects/PixelFloats.h"
#include "effects/caches/DecodedOverlays.h"
#include "effects/lanes/PixelLanes.h"
#include "effects/lanes/WidePixelLanes.h"
#include "engine/ResourceNames.h"
#include "kernels/ColorBlend.h"
#include "kernels/FastBlur.h"
#include "kernels/Neighbourhood.h"
#include "kernels/WorkingImage.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <emmintrin.h>

using namespace overlay_look;

namespace {

// Range and starting value of one slider. With present false no parameter object is made, and
// param_1 or param_2 returns null.
struct ParameterSpec {
  bool present;
  double minValue, maxValue, defaultValue;
};

// One look, found by using the effect's type as the index into kLooks.
struct Look {
  const char* name;
  const char* category;
  const char* overlay;
  ParameterSpec p1;
  ParameterSpec p2;
  int blurDivisor; // 0: no blurred copy
};

constexpr int kLookCount = 7;
constexpr ParameterSpec kNone{false, 0, 0, 0};

// An entry's position is its type number. The methods below test types directly (1, 3 and 4 for
// the noir looks, 5 for Tokyo, 6 for Dixon), so reordering or inserting entries means changing
// those tests too.
const Look kLooks[kLookCount] = {
    {"Kenai",
     "Groovy Lo-Fi",
     ResourceNames::kLomoOverlay,
     {true, 0.7, 2.5, 1.3},
     {true, 0.1, 0.9, 0.5},
     20},
    {"Noir Blue",
     "Photo Styles",
     ResourceNames::kHorrorOverlay,
     {true, 1.2, 2.5, 1.3},
     {true, 0.1, 0.9, 0.5},
     20},
    {"Conley",
     "Groovy Lo-Fi",
     ResourceNames::kLomoOverlay,
     {true, 0.7, 2.5, 2.25},
     {true, 0.1, 0.9, 0.575},
     20},
    {"Noir Red",
     "Photo Styles",
     ResourceNames::kHorrorOverlay,
     {true, 1.2, 2.7, 2},
     {true, 0.15, 0.6, 0.5},
     6},
    {"Noir Sepia",
     "Photo Styles",
     ResourceNames::kHorrorOverlay,
     {true, 0.7, 2, 1},
     {true, 0.05, 0.5, 0.3},
     6},
    {"Tokyo",
     "Groovy Lo-Fi",
     ResourceNames::kLomoOverlay,
     {true, 1, 3, 1.7},
     {true, 0.6, 2.9, 1.5},
     0},
    {"Dixon", "Groovy Lo-Fi", ResourceNames::kLomoOverlay, {true, 0.7, 2.5, 1.8}, kNone, 20},
};

// Null for a type outside 0 .. 6; the callers then fall back to a default name, no overlay, or the
// unchanged source pixel.
const Look* lookOf(int type) {
  return type >= 0 && type < kLookCount ? &kLooks[type] : nullptr;
}

// Serves both parameters, so both carry the same localized label and differ only in the range and
// default taken from the spec.
std::unique_ptr<PostProcessParameter> makeContrast(const ParameterSpec& spec) {
  return std::make_unique<PostProcessParameter>(PostProcess::localized("Contrast"), spec.minValue,
                                                spec.maxValue, spec.defaultValue);
}

// A cheap identity of the working image's size and content: a hash of a few thousand
// pixels spread over it. Previews reuse the blurred copy only while this stays the same.
uint64_t workingImageFingerprint(const WorkingImage& image) {
  uint64_t hash = 1469598103934665603ull;
  // Xor comes first and the multiplication after it, so the result depends on the order of the
  // values as well as on the values. Unsigned overflow simply wraps.
  auto mix = [&hash](uint64_t v) {
    hash ^= v;
    hash *= 1099511628211ull;
  };
  // The size goes in before the data test, so a 200 × 100 image and a 100 × 200 image with equal
  // samples still feed different values, and an empty image gets a hash of its size alone.
  mix(uint64_t(uint32_t(image.width)));
  mix(uint64_t(uint32_t(image.height)));
  if (image.data == nullptr || image.width <= 0 || image.height <= 0) return hash;
  const size_t pixels = size_t(image.width) * size_t(image.height);
  // 4000 × 3000 gives 12,000,000 / 4093 = 2931, hence 4095 samples. Below 8186 pixels the stride
  // is 1 and every pixel is read; the lower bound of 1 also keeps the loop advancing for tiny
  // images.
  const size_t stride = std::max<size_t>(1, pixels / 4093);
  for (size_t i = 0; i < pixels; i += stride) {
    const uint8_t* p = image.data + i * size_t(WorkingImage::bytesPerPixel);
    // Only the three colour bytes count; byte 0, the alpha, does not change the fingerprint.
    mix(uint64_t(p[1]) | uint64_t(p[2]) << 8 | uint64_t(p[3]) << 16);
  }
  return hash;
}

// In the order Noir Blue, Noir Red, Noir Sepia; noirTone maps types 1, 3 and 4 to these indices.
const pixel_t kNoirTints[3] = {bytes(48, 137, 206), bytes(255, 0, 0), bytes(99, 44, 0)};

} // namespace

PP_Effects_Bundle3::~PP_Effects_Bundle3() {
  freeCopy();
}

const char* PP_Effects_Bundle3::overlayName(int type) {
  const Look* look = lookOf(type);
  return look ? look->overlay : nullptr;
}

int PP_Effects_Bundle3::blurDivisor(int type) {
  const Look* look = lookOf(type);
  return look ? look->blurDivisor : 0;
}

// The shorter side divided by the look's divisor, truncated: 3000 × 2000 gives 100 for divisor 20
// and 333 for divisor 6. A shorter side below the divisor gives 0, the same value as for a look
// without a blur.
int PP_Effects_Bundle3::blurRadius(int type, int width, int height) {
  const int divisor = blurDivisor(type);
  if (divisor == 0) return 0;
  return int(std::trunc(double(float(std::min(width, height))) / double(divisor)));
}

std::string PP_Effects_Bundle3::get_name() const {
  const Look* look = lookOf(m_type);
  return localized(look ? look->name : "tmp");
}

std::string PP_Effects_Bundle3::get_categorie() const {
  const Look* look = lookOf(m_type);
  return localized(look ? look->category : "Groovy Lo-Fi");
}

// Made at the first request and kept, so later calls return the same object with whatever value it
// holds by then. The effect keeps ownership of it.
PostProcessParameter* PP_Effects_Bundle3::param_1() {
  const Look* look = lookOf(m_type);
  if (!m_param_1 && look && look->p1.present) m_param_1 = makeContrast(look->p1);
  return m_param_1.get();
}

// Null for Dixon, whose second spec is kNone, and for unknown types. Dixon's formula does not read
// m_prm2.
PostProcessParameter* PP_Effects_Bundle3::param_2() {
  const Look* look = lookOf(m_type);
  if (!m_param_2 && look && look->p2.present) m_param_2 = makeContrast(look->p2);
  return m_param_2.get();
}

// Previews ask for the small variant of the overlay by adding a suffix to its name. An unknown
// type leaves m_filter untouched.
void PP_Effects_Bundle3::setup_overlays() {
  const char* name = overlayName(m_type);
  if (name == nullptr) return;
  m_filter = DecodedOverlays::shared().named(
      m_preview_mode ? std::string(name) + ResourceNames::kSmallSuffix : std::string(name));
}

void PP_Effects_Bundle3::freeCopy() {
  m_copy = {};
}

void PP_Effects_Bundle3::buildCopy() {
  // Dropped before the early return, so a look without a blur, or an empty image, does not keep
  // the copy of an earlier run.
  freeCopy();
  if (blurDivisor(m_type) == 0 || workingImage().data == nullptr || m_width <= 0 || m_height <= 0)
    return;
  const int radius = blurRadius(m_type, m_width, m_height);
  // The shared cache is told one width and height and no row stride, so it can serve only when the
  // working image has exactly this effect's size and four bytes a pixel. The other branch passes
  // separate strides for source and target.
  if (m_width == workingImage().width && m_height == workingImage().height &&
      WorkingImage::bytesPerPixel == 4) {
    // The copy depends on the photo, the radius and the grid alone: the looks sharing a
    // radius, and their thumbnails and previews, blur the photo once.
    m_copy =
        BlurredSourceCache::shared().sampled(BlurredSourceCache::Kind::Box, workingImage().data,
                                             m_width, m_height, radius, sharedBlurGridStep());
  } else {
    // A private copy of full size. Its step of 1 says that it holds every column, so it fits any
    // grid step.
    std::shared_ptr<uint8_t[]> own(new uint8_t[size_t(m_width) * size_t(m_height) * 4]());
    fast_blur_argb(workingImage().data, own.get(), m_width, m_height,
                   workingImage().width * WorkingImage::bytesPerPixel, m_width * 4, radius, radius);
    m_copy = {std::move(own), m_width, m_height, 1};
  }
  // Taken from the image that was just blurred; copyMatchesWorkingImage compares it with the image
  // of a later preview.
  m_copy_fingerprint = workingImageFingerprint(workingImage());
}

bool PP_Effects_Bundle3::copyMatchesWorkingImage() const {
  if (blurDivisor(m_type) == 0) return true;
  // The copy's existence is tested before its size and step are read, and the fingerprint comes
  // last because it costs thousands of pixel reads. The step test asks that every grid column is
  // stored: a copy of step 2 holds columns 0, 2, 4 ..., which serves a grid step of 4 but not one
  // of 3.
  return m_copy && m_copy.width() == m_width && m_copy.height() == m_height &&
         squareGridStep() % m_copy.step() == 0 &&
         m_copy_fingerprint == workingImageFingerprint(workingImage());
}

void PP_Effects_Bundle3::prepare_for_process() {
  // A full run starts afresh, because a preview may have left the small overlay in m_filter and a
  // copy sampled for a coarser grid.
  if (!m_preview_mode) {
    freeCopy();
    m_filter.reset();
    setup_overlays();
    buildCopy();
  } else if (!m_filter) {
    setup_overlays();
    buildCopy();
  } else if (!copyMatchesWorkingImage()) {
    // A preview of another picture than the copy was made from: a kept copy would show
    // the old picture's colours, or be read beyond its end when the new one is larger.
    buildCopy();
  }
  // Read on every call, also when overlay and copy are kept, so that a moved slider shows in the
  // next preview without a new blur.
  m_prm1 = valueOrZero(param_1());
  m_prm2 = valueOrZero(param_2());
}

// While a preview is open the overlay and copy stay, which is what lets prepare_for_process skip
// loading and blurring for the next one; on_preview_exit then lets them go.
void PP_Effects_Bundle3::process_ended() {
  if (m_in_preview) return;
  m_filter.reset();
  freeCopy();
}

void PP_Effects_Bundle3::on_preview_exit() {
  PostProcess::on_preview_exit();
  if (!m_filter) return;
  m_filter.reset();
  m_in_preview = false;
  freeCopy();
}

void PP_Effects_Bundle3::on_preview_entered() {
  PostProcess::on_preview_entered();
  m_in_preview = true;
}

pixel_t PP_Effects_Bundle3::overlayAt(int x, int y) const {
  // Without an overlay the looks blend with black instead of failing.
  if (!m_filter) return {0, 0, 0};
  const bool transposed =
      overlayIsTransposed(m_width, m_height, m_filter->width(), m_filter->height());
  // "Dixon" reads the overlay upside down.
  const int row = m_type == 6 ? m_height - y : y;
  // For a transposed overlay the coordinates and the extents swap together, so the pixel keeps its
  // relative place along each side.
  return transposed ? m_filter->get_pixel_relative_e_x(row, x, m_height, m_width)
                    : m_filter->get_pixel_relative_e_x(x, row, m_width, m_height);
}

// The blurred colour at a grid position, and through grey, which may be null, its average. The
// average is an integer division first: bytes 10, 20, 25 give 55 / 3 = 18 and then 18/255. The
// noir tone table relies on this, since only 256 different greys can occur. Positions outside the
// copy give black and grey 0.
pixel_t PP_Effects_Bundle3::copyAt(int x, int y, double* grey) const {
  if (!m_copy || x < 0 || y < 0 || x >= m_copy.width() || y >= m_copy.height()) {
    if (grey) *grey = 0.0;
    return {0, 0, 0};
  }
  const uint8_t* p = m_copy.at(x, y);
  if (grey) *grey = double((int(p[1]) + int(p[2]) + int(p[3])) / 3) * (1.0 / 255.0);
  return {float(p[1] / 255.0), float(p[2] / 255.0), float(p[3] / 255.0)};
}

pixel_t PP_Effects_Bundle3::process_pixel_x(int x, int y, int) {
  if (!lookOf(m_type)) return sourcePixel(x, y);
  const pixel_t o = overlayAt(x, y);
  switch (m_type) {
  case 0:
  case 2:
    return kenaiOrConley(x, y, o);
  case 5:
    return tokyo(x, y, o);
  case 6:
    return dixon(x, y, o);
  // Types 1, 3 and 4; unknown types have already returned the source pixel above.
  default:
    return noir(x, y, o);
  }
}

// The photo is softened by mixing in half of the blurred copy, contrasted, cut to 0.4 saturation
// and lit by the overlay. m_prm2 then sets the mix between that colour and a warm version with
// slightly less red and green and no blue, so blue changes the most.
pixel_t PP_Effects_Bundle3::kenaiOrConley(int x, int y, pixel_t overlay) const {
  const pixel_t a = blend_alpha(sourcePixel(x, y), copyAt(x, y, nullptr), 0.5f);
  const pixel_t d = do_saturation(contrast(a, m_prm1), 0.4f);
  const pixel_t h = m_type == 0 ? blend_hard_light(d, overlay) : blend_linear_light(d, overlay);
  const pixel_t warm = {h.r * (225.0f / 255.0f), h.g * (228.0f / 255.0f), 0.0f};
  return blend_alpha(h, warm, m_prm2);
}

pixel_t PP_Effects_Bundle3::noir(int x, int y, pixel_t overlay) const {
  double blurredGrey = 0.0;
  // Only the grey is used; the returned colour is dropped.
  copyAt(x, y, &blurredGrey);
  return noirOverlaid(noirTone(greyAt(workingImage(), x, y), blurredGrey), overlay);
}

// Depends on nothing but the two greys, the type and the parameters, which is why prepareGridRows
// can tabulate it. For Noir Blue, source grey 0.6 and blurred grey 0.4 mix to 0.6 × 0.3 + 0.4 ×
// 0.7 = 0.46, and contrast 1.3 moves that to 0.448.
pixel_t PP_Effects_Bundle3::noirTone(float sourceGrey, double blurredGrey) const {
  const float k = m_type == 1 ? 0.3f : m_type == 3 ? 0.5f : 0.4f;
  const double mixed = double(sourceGrey * k) + (1.0 - double(k)) * blurredGrey;
  // Contrast turns around mid-grey 0.5 and may leave 0 .. 1: grey 0 at contrast 2.7 becomes -0.85.
  const float q = (float(mixed) - 0.5f) * m_prm1 + 0.5f;
  const pixel_t g = grey(q);
  const pixel_t v = blend_vivid_light(g, kNoirTints[m_type == 1 ? 0 : m_type == 3 ? 1 : 2]);
  return blend_alpha(g, v, m_prm2);
}

pixel_t PP_Effects_Bundle3::noirOverlaid(pixel_t pm, pixel_t overlay) const {
  // The overlay's green and blue act on the other channel: part of the look's colour.
  const pixel_t out = {pm.r * overlay.r, pm.g * overlay.b, pm.b * overlay.g};
  return m_type == 4 ? scaled(out, 2.0f) : out;
}

pixel_t PP_Effects_Bundle3::tokyo(int x, int y, pixel_t overlay) const {
  const pixel_t d1 = do_saturation(contrast(sourcePixel(x, y), m_prm1), 0.4f);
  const pixel_t s = do_saturation(overlay, m_prm2);
  // Subtracted in double and then narrowed to float. dodged and wideDodged repeat both steps, as
  // other rounding could change the stored byte.
  const pixel_t d2 = {float(double(s.r) - 0.8), float(double(s.g) - 0.8), float(double(s.b) - 0.8)};
  return blend_color_dodge(d1, d2);
}

// The photo weight 0.9 and the factor 1.5 on the contrast appear again in prepareContrastTable,
// and the two places have to agree. The final saturation of 0 takes out the colour brought in by
// photo and overlay.
pixel_t PP_Effects_Bundle3::dixon(int x, int y, pixel_t overlay) const {
  const pixel_t a = blend_alpha(sourcePixel(x, y), copyAt(x, y, nullptr), 0.9f);
  const pixel_t h = blend_hard_light(contrast(a, 1.5f * m_prm1), overlay);
  return do_saturation(h, 0.0f);
}

void PP_Effects_Bundle3::prepareGridRows(int) {
  const bool transposed =
      m_filter && overlayIsTransposed(m_width, m_height, m_filter->width(), m_filter->height());
  // Plain local values, so that the lambda below captures copies of them and not the effect
  // itself.
  const int height = m_height;
  const bool upsideDown = m_type == 6;
  m_overlayGrid.prepare(m_filter.get(), m_width, m_height, transposed,
                        [=](int y) { return upsideDown ? height - y : y; });
  // Blends kept from rows of an earlier grid are not read again.
  static std::atomic<uint64_t> overlaySerials{0};
  // One counter for all effects, because the blends kept per thread in overlayBlendsOf are used by
  // whichever effect renders on that thread. It is atomic since several effects may prepare at
  // once; the first serial handed out is 1.
  m_overlaySerial = ++overlaySerials;
  if (m_type == 0 || m_type == 2 || m_type == 6) prepareContrastTable();
  // Only the noir looks need the tone table. Tokyo uses neither table, as it works from the source
  // bytes directly.
  if (m_type != 1 && m_type != 3 && m_type != 4) return;
  // The table depends on the type and the two parameters alone: a thumbnail's serves the
  // previews that follow it.
  const std::array<uint32_t, 3> key = {uint32_t(m_type), std::bit_cast<uint32_t>(m_prm1),
                                       std::bit_cast<uint32_t>(m_prm2)};
  // The bit patterns are compared, so any change of a parameter, however small, rebuilds the
  // table. The empty test covers the first use, before any table exists.
  if (!m_noirTones.empty() && key == m_noirTonesKey) return;
  m_noirTonesKey = key;
  // greyAt's and copyAt's greys for every byte sum and integer grey.
  m_noirTones.resize(766 * 256);
  // 766 sums (0 .. 765) for each of 256 blurred greys, with the sums of one grey side by side.
  // Source bytes 100, 150, 200 and blurred grey 90 are found at 90 × 766 + 450 = 69390; every
  // reader of the table uses this layout.
  for (int sum = 0; sum < 766; ++sum) {
    // The narrowing to float after each product is part of the value. A shorter formula could
    // round differently and tip a truncated byte to its neighbour.
    const float sourceGrey = float(double(float(double(sum) * (1.0 / 255.0))) * (1.0 / 3.0));
    for (int blurred = 0; blurred < 256; ++blurred)
      m_noirTones[size_t(blurred) * 766 + size_t(sum)] =
          noirTone(sourceGrey, double(blurred) * (1.0 / 255.0));
  }
}

void PP_Effects_Bundle3::renderGridRow(const GridRow& row) {
  if (!lookOf(m_type)) {
    // An unknown type copies the source colour. The qualified name calls this class's own
    // process_pixel_x without virtual dispatch.
    renderGridRowWith(row, [this](int x, int y, int pass) {
      return PP_Effects_Bundle3::process_pixel_x(x, y, pass);
    });
    return;
  }
  renderLoFiRow(row);
}

void PP_Effects_Bundle3::prepareContrastTable() {
  // Kenai and Conley mix photo and copy half and half; Dixon nine to one, with more contrast.
  const bool dixon = m_type == 6;
  const float weight = dixon ? 0.9f : 0.5f;
  const float k = dixon ? 1.5f * m_prm1 : m_prm1;
  // Keyed by weight and contrast rather than by type, so Kenai and Conley at the same contrast use
  // the same table.
  const std::array<uint32_t, 2> key = {std::bit_cast<uint32_t>(weight), std::bit_cast<uint32_t>(k)};
  if (m_contrastTableKey == key && !m_contrastOfMix.empty()) return;
  m_contrastTableKey = key;
  m_contrastOfMix.resize(256 * 256);
  for (int source = 0; source < 256; ++source)
    for (int copy = 0; copy < 256; ++copy) {
      // Mix and contrast treat the channels alike, so one grey stands for any channel and only .r
      // is kept. The two divisions by 255 are written differently on purpose of matching how
      // source and copy bytes become floats elsewhere; copyAt divides in double.
      const pixel_t mix =
          blend_alpha(grey(float(source) * (1.0f / 255.0f)), grey(float(copy / 255.0)), weight);
      // The source byte is the high half of the index: source 200 and copy 100 are at 200 × 256 +
      // 100 = 51300. With weight 0.5 and contrast 1.3 the entry is (150/255 − 0.5) × 1.3 + 0.5,
      // about 0.615.
      m_contrastOfMix[size_t(source) * 256 + size_t(copy)] = contrast(mix, k).r;
    }
}

#if PIXEL_LANES
PIXEL_LANES_BEGIN

namespace {

using namespace pixel_lanes;

// What a Kenai, Conley, Tokyo or Dixon row reads besides the source row.
struct LoFiRow {
  // A reference to the effect's own sampler, so the struct is good only for the duration of the
  // row call.
  const OverlayGridSampler& overlay;
  int y;
  // Picture columns between neighbouring lanes: lane i of a span at x stands for column x + i ×
  // step.
  int step;
  const uint8_t* copyRow; // the blurred copy's row; null where it has none
  int copyWidth;
  int copyStep;       // the copy holds columns 0, copyStep, 2 copyStep ... of its rows
  const float* table; // Kenai's, Conley's and Dixon's contrast of the photo and copy mix
  float parameter1;
  float parameter2;
  const float* noirTones; // the noir looks' tone table, as r, g, b floats
  float noirGain;         // Noir Sepia doubles its colour
  uint64_t overlaySerial; // which prepared overlay grid the row samples
};

// The blurred copy's pixels for the span starting at column x; black beyond the copy.
[[gnu::always_inline]] inline __m128i copyWords(const LoFiRow& in, const RowSpan& span, int x) {
  // One load suffices only for a full span of adjacent pixels that ends within the copy. A row
  // without a copy has copyWidth 0, so it fails here and its null pointer is not read.
  if (span.count == kLanes && in.step == 1 && in.copyStep == 1 && x + kLanes <= in.copyWidth)
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.copyRow + size_t(x) * 4));
  // Lanes past the span's end or the copy's width keep these zeros, which is the black that copyAt
  // gives there.
  uint32_t words[kLanes] = {};
  for (int i = 0; i < span.count; ++i) {
    const int column = x + i * in.step;
    // copyWidth counts picture columns, while the row stores every copyStep-th one: column 12 at
    // copy step 2 is stored pixel 6. The division is exact only because the grid step is a
    // multiple of the copy's step.
    if (column < in.copyWidth)
      std::memcpy(&words[i], in.copyRow + size_t(column / in.copyStep) * 4, 4);
  }
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
}

// The contrast table's entry for channel byte `Index` of the source and the copy.
template <int Index>
[[gnu::always_inline]] inline __m128 mixContrast(const float* table, __m128i source, __m128i copy) {
  const __m128i byte = _mm_set1_epi32(255);
  const __m128i s = _mm_and_si128(_mm_srli_epi32(source, 8 * Index), byte);
  const __m128i c = _mm_and_si128(_mm_srli_epi32(copy, 8 * Index), byte);
  // Source byte high, copy byte low, as prepareContrastTable lays the table out. The scale 4 is
  // the size of a float.
  return _mm_i32gather_ps(table, _mm_or_si128(_mm_slli_epi32(s, 8), c), 4);
}

// The blend runs in double and only its result is narrowed to float.
template <bool HardLight> [[gnu::always_inline]] inline __m128 lit(__m128 a, __m128 b) {
  return narrow(HardLight ? hardLight(wide(a), wide(b)) : linearLight(wide(a), wide(b)));
}

// Kenai (hard light) and Conley (linear light).
template <bool HardLight>
[[gnu::always_inline]] inline void kenaiOrConleyLanes(const LoFiRow& in, const RowSpan& span,
                                                      int x) {
  const __m128i source = sourceWords(span);
  const __m128i copy = copyWords(in, span, x);
  const Colours d =
      saturated({mixContrast<1>(in.table, source, copy), mixContrast<2>(in.table, source, copy),
                 mixContrast<3>(in.table, source, copy)},
                0.4f);
  const Colours o = overlaySamples(in.overlay, x, in.step, in.y, span.count);
  const Colours h = {lit<HardLight>(d.r, o.r), lit<HardLight>(d.g, o.g), lit<HardLight>(d.b, o.b)};
  const double k = in.parameter2;
  const __m128 warmRed = _mm_mul_ps(h.r, _mm_set1_ps(225.0f / 255.0f));
  const __m128 warmGreen = _mm_mul_ps(h.g, _mm_set1_ps(228.0f / 255.0f));
  storeColours(span, source,
               {narrow(alphaMix(wide(h.r), wide(warmRed), k)),
                narrow(alphaMix(wide(h.g), wide(warmGreen), k)),
                narrow(alphaMix(wide(h.b), _mm256_setzero_pd(), k))});
}

// Tokyo's contrast, (byte × 1/255 − 0.5) × k + 0.5 in float, as contrast(sourcePixel) gives.
template <int Index> [[gnu::always_inline]] inline __m128 contrasted(__m128i source, float k) {
  const __m128 v = _mm_mul_ps(byteOf<Index>(source), _mm_set1_ps(1.0f / 255.0f));
  return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(v, _mm_set1_ps(0.5f)), _mm_set1_ps(k)),
                    _mm_set1_ps(0.5f));
}

// Color dodge of the colour by the saturated overlay less 0.8.
[[gnu::always_inline]] inline __m128 dodged(__m128 a, __m128 b) {
  const __m128 lowered = narrow(_mm256_sub_pd(wide(b), _mm256_set1_pd(0.8)));
  return narrow(colorDodge(wide(a), wide(lowered)));
}

// Tokyo has no blurred copy, so contrast comes straight from the source bytes. parameter1 is the
// photo's contrast and parameter2 the overlay's saturation; the photo's own saturation is fixed at
// 0.4.
[[gnu::always_inline]] inline void tokyoLanes(const LoFiRow& in, const RowSpan& span, int x) {
  const __m128i source = sourceWords(span);
  const float k = in.parameter1;
  const Colours d1 = saturated(
      {contrasted<1>(source, k), contrasted<2>(source, k), contrasted<3>(source, k)}, 0.4f);
  const Colours s =
      saturated(overlaySamples(in.overlay, x, in.step, in.y, span.count), in.parameter2);
  storeColours(span, source, {dodged(d1.r, s.r), dodged(d1.g, s.g), dodged(d1.b, s.b)});
}

// Grey hard light of the contrasted mix under the overlay read upside down.
[[gnu::always_inline]] inline void dixonLanes(const LoFiRow& in, const RowSpan& span, int x) {
  const __m128i source = sourceWords(span);
  const __m128i copy = copyWords(in, span, x);
  const Colours a = {mixContrast<1>(in.table, source, copy), mixContrast<2>(in.table, source, copy),
                     mixContrast<3>(in.table, source, copy)};
  // Nothing is flipped here: the row mapping given to the sampler in prepareGridRows already turns
  // the overlay upside down.
  const Colours o = overlaySamples(in.overlay, x, in.step, in.y, span.count);
  storeColours(span, source,
               saturated({lit<true>(a.r, o.r), lit<true>(a.g, o.g), lit<true>(a.b, o.b)}, 0.0f));
}

// The noir looks: the tone for the source's byte sum and the copy's integer grey, times the
// overlay with its green and blue swapped, times the gain.
[[gnu::always_inline]] inline void noirLanes(const LoFiRow& in, const RowSpan& span, int x) {
  const __m128i source = sourceWords(span);
  const __m128i copy = copyWords(in, span, x);
  const __m128i byte = _mm_set1_epi32(255);
  // Sums bytes 1 to 3 and leaves out alpha in byte 0. The top byte needs no mask, because a
  // logical shift by 24 leaves it alone.
  auto channelSum = [&](__m128i words) {
    return _mm_add_epi32(_mm_add_epi32(_mm_and_si128(_mm_srli_epi32(words, 8), byte),
                                       _mm_and_si128(_mm_srli_epi32(words, 16), byte)),
                         _mm_srli_epi32(words, 24));
  };
  // The copy's sum ÷ 3, exact in float for sums up to 765.
  const __m128i blurred =
      _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(channelSum(copy)), _mm_set1_ps(3.0f)));
  const __m128i at =
      _mm_add_epi32(_mm_mullo_epi32(blurred, _mm_set1_epi32(766)), channelSum(source));
  // A tone is three floats in a row, so the entry number is tripled and the channel added: entry
  // 69390 has its red at float 208170 and its green at 208171. This relies on pixel_t being r, g,
  // b without padding. The largest offset, 588285, fits a 32-bit lane easily.
  const __m128i offset = _mm_mullo_epi32(at, _mm_set1_epi32(3));
  const Colours o = overlaySamples(in.overlay, x, in.step, in.y, span.count);
  const __m128 gain = _mm_set1_ps(in.noirGain);
  auto tinted = [&](int channel, __m128 overlay) {
    const __m128 tone = _mm_i32gather_ps(in.noirTones + channel, offset, 4);
    return _mm_mul_ps(_mm_mul_ps(tone, overlay), gain);
  };
  storeColours(span, source, {tinted(0, o.r), tinted(1, o.b), tinted(2, o.g)});
}

// Kind 0 Kenai, 1 Conley, 2 Tokyo, 3 Dixon, 4 the noir looks.
template <int Kind>
[[gnu::always_inline]] inline void loFiSpan(const LoFiRow& in, const RowSpan& span, int32_t first) {
  // first counts the row's rendered pixels and x is the picture column: at step 4, pixel 8 lies in
  // column 32.
  const int x = first * in.step;
  if constexpr (Kind == 2)
    tokyoLanes(in, span, x);
  else if constexpr (Kind == 3)
    dixonLanes(in, span, x);
  else if constexpr (Kind == 4)
    noirLanes(in, span, x);
  else
    kenaiOrConleyLanes<Kind == 0>(in, span, x);
}

// The look is chosen once per row by the template argument, so the loop has no branch on it. The
// last span may hold fewer than four pixels, which is why the helpers go by span.count.
template <int Kind> void loFiRowOf(const LoFiRow& in, const GridRow& row) {
  const int32_t count = row.count();
  for (int32_t first = 0; first < count; first += kLanes)
    loFiSpan<Kind>(in, spanAt(row, first), first);
}

} // namespace

PIXEL_LANES_END

WIDE_DRAW_LANES_BEGIN

namespace {

// mixContrast in eight lanes.
template <int Index>
[[gnu::always_inline]] inline __m256 wideMixContrast(const float* table, __m256i source,
                                                     __m256i copy) {
  const __m256i byte = _mm256_set1_epi32(255);
  const __m256i s = _mm256_and_si256(_mm256_srli_epi32(source, 8 * Index), byte);
  const __m256i c = _mm256_and_si256(_mm256_srli_epi32(copy, 8 * Index), byte);
  return _mm256_i32gather_ps(table, _mm256_or_si256(_mm256_slli_epi32(s, 8), c), 4);
}

template <bool HardLight> [[gnu::always_inline]] inline __m256 wideLit(__m256 a, __m256 b) {
  using namespace wide_pixel_lanes;
  return narrow(HardLight ? hardLight(wide(a), wide(b)) : linearLight(wide(a), wide(b)));
}

// What a wide row reads, read once for the row: the compiler cannot keep it in registers
// across the stores of the pixels.
struct WideLoFiRow {
  wide_pixel_lanes::OverlayRow overlay;
  // The contrast table for Kenai, Conley and Dixon, the noir tones for the noir looks, and null
  // for Tokyo.
  const float* table;
  const uint8_t* source;
  // Null for Tokyo, whose wide code does not touch it.
  const uint8_t* copy;
  uint8_t* target;
  double kept;    // Kenai's and Conley's weight of the lit colour against the warm one
  float noirGain; // the noir looks read their tones from `table`
  // The row's overlay blends across, where they serve; else the samples are taken whole.
  const wide_pixel_lanes::OverlayRowBlends* overlayBlends;
};

// overlayRun of the row's pixels x .. x + 7.
[[gnu::always_inline]] inline wide_pixel_lanes::Colours overlayOf(const WideLoFiRow& in, int x) {
  return in.overlayBlends ? in.overlayBlends->at(x, in.overlay.rowWeight)
                          : wide_pixel_lanes::overlayRun(in.overlay, x);
}

// The calling thread's overlay blends, readied for the row; null where they do not serve.
const wide_pixel_lanes::OverlayRowBlends* overlayBlendsOf(const wide_pixel_lanes::OverlayRow& row,
                                                          int count, uint64_t serial) {
  // One object per thread, reused from row to row and by every effect rendering there. The
  // returned pointer is meant for the current row only, as the next prepare on the thread replaces
  // what it holds.
  thread_local wide_pixel_lanes::OverlayRowBlends blends;
  if (!wide_pixel_lanes::OverlayRowBlends::serves(row)) return nullptr;
  blends.prepare(row, count, serial);
  return &blends;
}

// noirLanes for the eight whole-row pixels from column x, all within the copy's row.
[[gnu::always_inline]] inline void wideNoirPixels(const WideLoFiRow& in, int x) {
  const __m256i source = wide_pixel_lanes::words(in.source + size_t(x) * 4);
  const __m256i copy = wide_pixel_lanes::words(in.copy + size_t(x) * 4);
  const __m256i byte = _mm256_set1_epi32(255);
  auto channelSum = [&](__m256i words) {
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(words, 8), byte),
                                             _mm256_and_si256(_mm256_srli_epi32(words, 16), byte)),
                            _mm256_srli_epi32(words, 24));
  };
  // Conversion with truncation repeats the integer division by 3 of copyAt: a sum of 55 gives
  // 18.33 and then 18.
  const __m256i blurred = _mm256_cvttps_epi32(
      _mm256_div_ps(_mm256_cvtepi32_ps(channelSum(copy)), _mm256_set1_ps(3.0f)));
  const __m256i at =
      _mm256_add_epi32(_mm256_mullo_epi32(blurred, _mm256_set1_epi32(766)), channelSum(source));
  const __m256i offset = _mm256_mullo_epi32(at, _mm256_set1_epi32(3));
  const wide_pixel_lanes::Colours o = overlayOf(in, x);
  const __m256 gain = _mm256_set1_ps(in.noirGain);
  const float* tones = in.table;
  auto tinted = [&](int channel, __m256 overlay) {
    const __m256 tone = _mm256_i32gather_ps(tones + channel, offset, 4);
    return _mm256_mul_ps(_mm256_mul_ps(tone, overlay), gain);
  };
  wide_pixel_lanes::storeColours(
      in.target + size_t(x) * 4, source,
      wide_pixel_lanes::Colours{tinted(0, o.r), tinted(1, o.b), tinted(2, o.g)});
}

// kenaiOrConleyLanes, dixonLanes and noirLanes for the eight whole-row pixels from column
// x, all within the copy's row.
template <int Kind>
[[gnu::always_inline]] inline void wideLoFiPixels(const WideLoFiRow& in, int x) {
  // The noir looks leave before the contrast lookups below, because their table pointer leads to
  // tones with another layout.
  if constexpr (Kind == 4) {
    wideNoirPixels(in, x);
    return;
  }
  using namespace wide_pixel_lanes;
  using WideColours = wide_pixel_lanes::Colours;
  const __m256i source = words(in.source + size_t(x) * 4);
  const __m256i copy = words(in.copy + size_t(x) * 4);
  const WideColours a = {wideMixContrast<1>(in.table, source, copy),
                         wideMixContrast<2>(in.table, source, copy),
                         wideMixContrast<3>(in.table, source, copy)};
  const WideColours o = overlayOf(in, x);
  uint8_t* target = in.target + size_t(x) * 4;
  // Dixon lights the mix with its colours intact and removes the saturation last. Kenai and Conley
  // lower the saturation first, then light, then mix in the warm colour; swapping the steps would
  // change the look.
  if constexpr (Kind == 3) {
    wide_pixel_lanes::storeColours(
        target, source,
        wide_pixel_lanes::saturated(
            WideColours{wideLit<true>(a.r, o.r), wideLit<true>(a.g, o.g), wideLit<true>(a.b, o.b)},
            0.0f));
  } else {
    const WideColours d = wide_pixel_lanes::saturated(a, 0.4f);
    const WideColours h = {wideLit<Kind == 0>(d.r, o.r), wideLit<Kind == 0>(d.g, o.g),
                           wideLit<Kind == 0>(d.b, o.b)};
    const double k = in.kept;
    const __m256 warmRed = _mm256_mul_ps(h.r, _mm256_set1_ps(225.0f / 255.0f));
    const __m256 warmGreen = _mm256_mul_ps(h.g, _mm256_set1_ps(228.0f / 255.0f));
    wide_pixel_lanes::storeColours(
        target, source,
        WideColours{narrow(alphaMix(wide(h.r), wide(warmRed), k)),
                    narrow(alphaMix(wide(h.g), wide(warmGreen), k)),
                    narrow(alphaMix(wide(h.b), _mm512_setzero_pd(), k))});
  }
}

// contrasted and dodged (Tokyo's four-lane steps) in eight lanes.
template <int Index> [[gnu::always_inline]] inline __m256 wideContrasted(__m256i source, float k) {
  const __m256 v =
      _mm256_mul_ps(wide_pixel_lanes::byteOf<Index>(source), _mm256_set1_ps(1.0f / 255.0f));
  return _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(v, _mm256_set1_ps(0.5f)), _mm256_set1_ps(k)),
                       _mm256_set1_ps(0.5f));
}

[[gnu::always_inline]] inline __m256 wideDodged(__m256 a, __m256 b) {
  using namespace wide_pixel_lanes;
  const __m512d one = _mm512_set1_pd(1.0);
  const __m512d lowered = wide(narrow(_mm512_sub_pd(wide(b), _mm512_set1_pd(0.8))));
  // Colour dodge a / (1 − lowered), capped at 1. For a = 0.4, an overlay of 1.0 is lowered to 0.2
  // and brightens to 0.5, while an overlay of 0.5 becomes -0.3 and darkens to about 0.31.
  const __m512d dodge = minOne(_mm512_div_pd(wide(a), _mm512_sub_pd(one, lowered)));
  // Where lowered is exactly 1 the divisor is 0 and the quotient is infinite or NaN, so the mask
  // puts 1 in those lanes.
  return narrow(_mm512_mask_blend_pd(_mm512_cmp_pd_mask(lowered, one, _CMP_EQ_OQ), dodge, one));
}

// tokyoLanes for the eight whole-row pixels from column x.
[[gnu::always_inline]] inline void wideTokyoPixels(const WideLoFiRow& in, int x, float contrast,
                                                   float saturation) {
  using WideColours = wide_pixel_lanes::Colours;
  const __m256i source = wide_pixel_lanes::words(in.source + size_t(x) * 4);
  const WideColours d1 = wide_pixel_lanes::saturated(
      WideColours{wideContrasted<1>(source, contrast), wideContrasted<2>(source, contrast),
                  wideContrasted<3>(source, contrast)},
      0.4f);
  const WideColours o = wide_pixel_lanes::saturated(overlayOf(in, x), saturation);
  wide_pixel_lanes::storeColours(
      in.target + size_t(x) * 4, source,
      WideColours{wideDodged(d1.r, o.r), wideDodged(d1.g, o.g), wideDodged(d1.b, o.b)});
}

// Tokyo rows of whole pixels eight at a time, the rest four at a time.
void wideTokyoRow(const LoFiRow& in, const GridRow& row) {
  const wide_pixel_lanes::OverlayRow overlay = wide_pixel_lanes::overlayRowOf(in.overlay, in.y);
  const int32_t count = row.count();
  const WideLoFiRow wideRow = {
      overlay,    nullptr, row.source, nullptr,
      row.target, 0.0,     0.0f,       overlayBlendsOf(overlay, count, in.overlaySerial)};
  int32_t first = 0;
  // Eights run only while a whole group fits. A row of 21 pixels takes eights at 0 and 8, then
  // spans of four at 16 and 20, the last with a single pixel.
  for (; first + wide_pixel_lanes::kLanes <= count; first += wide_pixel_lanes::kLanes)
    wideTokyoPixels(wideRow, first, in.parameter1, in.parameter2);
  for (; first < count; first += pixel_lanes::kLanes)
    loFiSpan<2>(in, spanAt(row, first), first);
}

// Kenai, Conley, Dixon and noir rows of whole pixels eight at a time as far as the copy reaches,
// the rest four at a time.
template <int Kind> void wideLoFiRowOf(const LoFiRow& in, const GridRow& row) {
  const wide_pixel_lanes::OverlayRow overlay = wide_pixel_lanes::overlayRowOf(in.overlay, in.y);
  const int32_t count = row.count();
  const WideLoFiRow wideRow = {overlay,     Kind == 4 ? in.noirTones : in.table,
                               row.source,  in.copyRow,
                               row.target,  double(in.parameter2),
                               in.noirGain, overlayBlendsOf(overlay, count, in.overlaySerial)};
  int32_t first = 0;
  // The last start from which eight pixels fit in both the row and the copy; below zero, the wide
  // loop does not run. With 1000 pixels and a copy 990 wide it is 982, so eights start at 0 .. 976
  // and the spans from 984 on go through copyWords, which supplies black past the copy.
  const int32_t wideEnd = std::min<int32_t>(count, in.copyWidth) - wide_pixel_lanes::kLanes;
  for (; first <= wideEnd; first += wide_pixel_lanes::kLanes)
    wideLoFiPixels<Kind>(wideRow, first);
  for (; first < count; first += pixel_lanes::kLanes)
    loFiSpan<Kind>(in, spanAt(row, first), first);
}

} // namespace

WIDE_DRAW_LANES_END

PIXEL_LANES_BEGIN

namespace {

// Eight lanes serve whole rows of a full-size copy of whole pixels.
bool wideLoFiRow(const LoFiRow& in, const GridRow& row, int kind) {
  // Each false is returned before any pixel is written, so the caller can render the whole row in
  // four lanes instead.
  if (!wide_draw_lanes::available()) return false;
  // The wide code addresses pixel x at byte 4x of source and target, which holds only for adjacent
  // pixels at grid step 1.
  if (in.step != 1 || row.sourceStep != 4 || row.targetStep != 4) return false;
  // Tokyo is handled before the copy is tested, since it has none and would otherwise be turned
  // away.
  if (kind == 2) {
    wideTokyoRow(in, row);
    return true;
  }
  // A sampled copy, or a row below the copy's end, needs the per-lane reads of copyWords.
  if (in.copyStep != 1 || in.copyRow == nullptr) return false;
  if (kind == 0)
    wideLoFiRowOf<0>(in, row);
  else if (kind == 1)
    wideLoFiRowOf<1>(in, row);
  else if (kind == 3)
    wideLoFiRowOf<3>(in, row);
  else
    wideLoFiRowOf<4>(in, row);
  return true;
}

void renderLoFiLanes(const LoFiRow& in, const GridRow& row, int kind) {
  if (wideLoFiRow(in, row, kind)) return;
  if (kind == 0)
    loFiRowOf<0>(in, row);
  else if (kind == 1)
    loFiRowOf<1>(in, row);
  else if (kind == 2)
    loFiRowOf<2>(in, row);
  else if (kind == 3)
    loFiRowOf<3>(in, row);
  else
    loFiRowOf<4>(in, row);
}

} // namespace

PIXEL_LANES_END
#endif

bool PP_Effects_Bundle3::isNoir() const {
  return m_type == 1 || m_type == 3 || m_type == 4;
}

// Kinds number the lane templates and differ from types: Conley is type 2 but kind 1. The default
// stands for the three noir looks, since renderGridRow has already dealt with unknown types.
int PP_Effects_Bundle3::loFiKind() const {
  switch (m_type) {
  case 0:
    return 0;
  case 2:
    return 1;
  case 5:
    return 2;
  case 6:
    return 3;
  default:
    return 4;
  }
}

void PP_Effects_Bundle3::renderLoFiRow(const GridRow& row) const {
#if PIXEL_LANES
  if (pixel_lanes::available()) {
    const bool copyHasRow = m_copy && row.y < m_copy.height();
    // The values are matched by position to the fields of LoFiRow. Neighbouring fields share
    // types, so a swap such as m_prm1 with m_prm2 would still compile.
    const LoFiRow in = {m_overlayGrid,
                        row.y,
                        row.step,
                        copyHasRow ? m_copy.at(0, row.y) : nullptr,
                        copyHasRow ? m_copy.width() : 0,
                        m_copy.step(),
                        m_contrastOfMix.data(),
                        m_prm1,
                        m_prm2,
                        reinterpret_cast<const float*>(m_noirTones.data()),
                        m_type == 4 ? 2.0f : 1.0f,
                        m_overlaySerial};
    renderLoFiLanes(in, row, loFiKind());
    return;
  }
#endif
  if (isNoir()) {
    renderNoirRow(row);
    return;
  }
  // The formulas of process_pixel_x, with the overlay taken from the sampler prepared for the grid
  // instead of overlayAt.
  renderGridRowWith(row, [this](int x, int y, int) {
    const pixel_t o = m_overlayGrid.at(x, y);
    return m_type == 5 ? tokyo(x, y, o) : m_type == 6 ? dixon(x, y, o) : kenaiOrConley(x, y, o);
  });
}

void PP_Effects_Bundle3::renderNoirRow(const GridRow& row) const {
  // noirOverlaid and storePixel four lanes at a time: the tone times the overlay with its
  // green and blue swapped, Noir Sepia's doubled (times 1 changes no other), clamped to
  // 0 .. 1 (NaN to 0), scaled to 255 and truncated.
  const __m128 gain = _mm_set1_ps(m_type == 4 ? 2.0f : 1.0f);
  const bool copyRow = m_copy && row.y < m_copy.height();
  const int copyWidth = m_copy ? m_copy.width() : 0;
  const pixel_t* tones = m_noirTones.data();
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  // x moves in picture columns, while source and target advance by their own byte steps at the end
  // of each turn; both advances have to happen for transparent pixels too.
  for (int32_t x = 0; x < row.width; x += row.step) {
    const uint8_t alpha = source[0];
    target[0] = alpha;
    // A fully transparent pixel is stored as four zero bytes, without any table or overlay read.
    if (alpha == 0) {
      target[1] = target[2] = target[3] = 0;
    } else {
      const int sum = int(source[1]) + int(source[2]) + int(source[3]);
      // Stays 0 where the copy does not reach, the same grey that copyAt reports there.
      int blurred = 0;
      if (copyRow && x < copyWidth) {
        const uint8_t* p = m_copy.at(x, row.y);
        blurred = (int(p[1]) + int(p[2]) + int(p[3])) / 3;
      }
      const pixel_t& tone = tones[size_t(blurred) * 766 + size_t(sum)];
      const __m128 overlay = m_overlayGrid.atLanes(x, row.y);
      // Lanes come out as 0, 2, 1, 3: red stays, green and blue change places.
      const __m128 swapped = _mm_shuffle_ps(overlay, overlay, _MM_SHUFFLE(3, 1, 2, 0));
      // _mm_set_ps takes its highest lane first, so this order puts red in lane 0, in line with
      // the overlay. For Noir Sepia, tone 0.5 times overlay 0.5 times 2 is 0.5, stored as 127 from
      // 127.5.
      const __m128 colour =
          _mm_mul_ps(_mm_mul_ps(_mm_set_ps(0.0f, tone.b, tone.g, tone.r), swapped), gain);
      // Red comes back in the lowest byte, then green, then blue, and goes to bytes 1 to 3 after
      // the alpha.
      const uint32_t bytes = unitFloatsToBytes(colour);
      target[1] = uint8_t(bytes);
      target[2] = uint8_t(bytes >> 8);
      target[3] = uint8_t(bytes >> 16);
    }
    source += row.sourceStep;
    target += row.targetStep;
  }
}
