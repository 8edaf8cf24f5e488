/*
 * Applies a chain of colour adjustments to a photo, skipping those left at their defaults.
 * prepare_for_process copies the parameter values, picks the stages and builds what they need: a
 * denoised copy, a high-pass plane and two blurred tone masks. process_pixel_x then passes one
 * colour through the chosen stages, reading those results without changing them. The images carry
 * keys, so a later run with the same source and settings reuses them. process_ended stores the
 * values used and, outside a preview, frees the denoised copy.
 */
#include "effects/PP_SuperFilter.h"

#include "engine/GridRowLoop.h"

#include "effects/SuperFilterStages.h"
#include "effects/SuperFilterTables.h"
#include "kernels/FastBlur.h"
#include "kernels/Neighbourhood.h"
#include "kernels/NlmdDenoise.h"
#include "kernels/WorkingImage.h"
#include "platform/foundation/ParallelRows.h"
#include "platform/foundation/Thread.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

struct ParameterInfo {
  const char* name;
  float minValue;
  float maxValue;
  float defaultValue;
};

// Position is identity: the panel and the stages address parameters by it.
constexpr ParameterInfo kParameters[PP_SuperFilter::kParameterCount] = {
    {"R", 0, 2, 1},
    {"G", 0, 2, 1},
    {"B", 0, 2, 1},
    {"Contrast", 0.5f, 1.5f, 1},
    {"Saturation", 0, 2, 1},
    {"Hue", -0.5f, 0.5f, 0},
    {"Color Temperature", 4.0f, 9.6f, 6.8f},
    {"Shadow Amount", 0, 1, 0},
    {"Shadow Tonal Width", 15, 255, 15},
    {"Highlight Amount", 0, 1, 0},
    {"Highlight Tonal Width", 15, 255, 200},
    {"Histogram Low Bound", 0, 255, 0},
    {"Histogram High Bound", 0, 255, 255},
    {"Brightness", 0, 1, 0.5f},
    {"Amount", 1, 7, 1},
    {"Radius", 1, 5, 1},
    {"Amount", 0, 1.1f, 0},
    {"Radius", 1, 5, 1},
    {"Exposure", 0, 1, 0.5f},
    {"Histogram Gamma", 0.05f, 0.95f, 0.5f},
};

constexpr float kDenoiseSoftness = 1.5f;
constexpr int kMinBandRows = 16;
// 4194304 is exact as a float and far below the int32_t limit, so the cast in blurRadius cannot
// overflow.
constexpr float kLargestRadius = 1 << 22;

float byteFraction(uint8_t v) {
  return float(v) * (1.0f / 255.0f);
}

// max(1, integer part of r), with absurd radii (values set by hand) kept finite.
int32_t blurRadius(double r) {
  // Written as a negation so that NaN, for which every comparison is false, also ends up as radius
  // 1.
  if (!(r >= 1.0)) return 1;
  return int32_t(std::min(r, double(kLargestRadius)));
}

// `body(i, luma[i])` for every pixel index i of the working image, in bands of rows.
template <typename Body>
void forEachPixel(const WorkingImage& image, const uint8_t* luma, Body body) {
  // The bands cover separate rows, and the bodies used below write only element i of their output,
  // so no band touches another's results. The index is size_t because width times height may not
  // fit in an int.
  const int32_t width = image.width;
  foundation::runInRowBands(image.height, kMinBandRows, width, [&](int first, int end) {
    for (size_t i = size_t(first) * size_t(width); i < size_t(end) * size_t(width); ++i)
      body(i, luma[i]);
  });
}

} // namespace

// The luma of the working image, trunc(0.299 R + 0.587 G + 0.114 B), formed on first use
// and shared by the stages one run builds.
class PP_SuperFilter::LumaImage {
public:
  // An empty vector means "not built yet". The object lives for one prepare_for_process call, so
  // its bytes cannot go stale when the working image changes between runs. The first call must
  // come before any bands that read the result, as build resizes the vector.
  const uint8_t* data(const WorkingImage& image) {
    if (m_bytes.empty()) build(image);
    return m_bytes.data();
  }

private:
  void build(const WorkingImage& image) {
    const size_t width = size_t(image.width), stride = size_t(WorkingImage::bytesPerPixel);
    m_bytes.resize(width * size_t(image.height));
    foundation::runInRowBands(image.height, kMinBandRows, image.width, [&](int first, int end) {
      for (size_t i = size_t(first) * width; i < size_t(end) * width; ++i) {
        const uint8_t* p = image.data + i * stride;
        // The colour is in bytes 1 to 3 of a pixel; byte 0 is passed over. For (100, 150, 200) the
        // sum is 29.9 + 88.05 + 22.8 = 140.75, stored as 140.
        m_bytes[i] =
            uint8_t(int(0.299f * float(p[1]) + 0.587f * float(p[2]) + 0.114f * float(p[3])));
      }
    });
  }

  std::vector<uint8_t> m_bytes;
};

PP_SuperFilter::PP_SuperFilter() {
  SuperFilterTables::shared();
  // -1 lies outside every range in kParameters, so previousValue shows that no run has ended yet.
  previousValues.fill(-1.0f);
  ParameterList list;
  for (const ParameterInfo& info : kParameters)
    list.push_back(std::make_shared<PostProcessParameter>(localized(info.name), info.minValue,
                                                          info.maxValue, info.defaultValue));
  setParams(std::move(list));

  auto& center = foundation::NotificationCenter::defaultCenter();
  // Both callbacks capture this, so the tokens are members and must not outlive the object.
  m_canceledObserver =
      center.addObserver(kProcessingCanceledNotification, nullptr,
                         [this](const foundation::Notification&) { processingWasCanceled(); });
  m_cancelingFinishedObserver =
      center.addObserver(kCancelingFinishedNotification, nullptr,
                         [this](const foundation::Notification&) { cancelingWasFinished(); });
}

PP_SuperFilter::~PP_SuperFilter() {
  // The observers go first, so that no notification reaches the effect while its images are being
  // freed.
  m_canceledObserver.reset();
  m_cancelingFinishedObserver.reset();
  clearCashes();
  releaseDenoised();
  tex_free(mp_tex_denoise);
  mp_tex_denoise = nullptr;
}

std::string PP_SuperFilter::get_name() const {
  return localized("Super Filter");
}

std::string PP_SuperFilter::get_categorie() const {
  return localized("Super");
}

PostProcessParameter* PP_SuperFilter::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Gamma"), 0.1, 1.9, 1.0);
  return m_param_1.get();
}

PostProcessParameter* PP_SuperFilter::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Brightness"), 0.3, 2.0, 1.0);
  return m_param_2.get();
}

void PP_SuperFilter::clearCashes() {
  // The denoised copy is left alone here: its key holds the source, so prepareDenoise replaces it
  // once the photo differs.
  std::lock_guard guard(lock());
  mp_highpass.release();
  mp_shadows.release();
  mp_highlights.release();
}

bool PP_SuperFilter::progress_callback(float fraction) {
  const int percent = int(fraction * 100.0f);
  // exchange stores the new percentage and returns the old one in a single step, so two threads
  // arriving with the same new value post it once. Fractions 0.374 and 0.379 both give 37 and
  // cause one report.
  if (m_lastReportedPercent.exchange(percent) != percent) {
    m_precent = percent;
    call_progress_callback();
  }
  // Evaluated even when no percentage was posted, so a cancel is noticed at the next call and not
  // at the next whole percent.
  return !foundation::Thread::isCurrentCancelled() && !canceled;
}

int PP_SuperFilter::progress_callback(float fraction, void* context) {
  return static_cast<PP_SuperFilter*>(context)->progress_callback(fraction) ? 1 : 0;
}

// ---- preparation ---------------------------------------------------------------------------

void PP_SuperFilter::readValues() {
  const ParameterList& list = params();
  for (size_t i = 0; i < size_t(kParameterCount); ++i) {
    // A list that is too short, or has a null entry, falls back to the built-in default for both
    // arrays, which leaves that control unchanged in chooseStages. The stages work from this copy,
    // so moving a slider during a run does not mix two settings in one picture.
    const PostProcessParameter* parameter = i < list.size() ? list[i].get() : nullptr;
    currentValues[i] = parameter ? float(parameter->value()) : kParameters[i].defaultValue;
    defaultValues[i] = parameter ? float(parameter->default_value()) : kParameters[i].defaultValue;
  }
}

PP_SuperFilter::Stages PP_SuperFilter::chooseStages() const {
  const auto& c = currentValues;
  const auto& d = defaultValues;
  // An exact comparison is enough: value and default go through the same conversion to float, so a
  // control put back on its default switches its stage off.
  auto changed = [&](int i) { return c[size_t(i)] != d[size_t(i)]; };
  // lround has no defined result for NaN or infinity, so those count as 0.
  auto nearest = [](float v) { return std::isfinite(v) ? std::lround(v) : 0L; };
  Stages s;
  // A noise amount of 0 means no noise reduction, whatever the radius says.
  s.denoise = (changed(kNoiseRadius) || changed(kNoiseAmount)) && c[kNoiseAmount] > 0.0f;
  s.levels =
      changed(kHistogramLowBound) || changed(kHistogramHighBound) || changed(kHistogramGamma);
  // Temperature is compared in whole units. The default 6.8 rounds to 7, so 6.5 or 7.4 leaves the
  // stage off, while 7.5 rounds to 8 and turns it on.
  s.temperature = nearest(c[kColorTemperature]) != nearest(d[kColorTemperature]);
  s.saturation = changed(kSaturation);
  s.hue = changed(kHue);
  s.exposure = changed(kExposure);
  s.brightness = changed(kBrightness);
  s.contrast = changed(kContrast);
  s.shadows = changed(kShadowAmount) || changed(kShadowTonalWidth);
  s.highlights = changed(kHighlightAmount) || changed(kHighlightTonalWidth);
  s.sharpen = changed(kSharpenRadius) || changed(kSharpenAmount);
  s.channelGamma = changed(kRed) || changed(kGreen) || changed(kBlue);
  return s;
}

void PP_SuperFilter::prepareColourTemperature() {
  // One table row stands for 0.1 of the slider: 4.0 gives row 0 and the default 6.8 gives row 28.
  // The next line limits values beyond the table to its first or last row, and NaN takes row 0.
  const double row = double(currentValues[kColorTemperature]) * 10.0 - 40.0;
  const int n = row >= 0.0 ? int(std::min(row, double(SuperFilterTables::kBlackBodyRows - 1))) : 0;
  const pixel_t light = SuperFilterTables::blackBodyWhiteBalance(n);
  const float ir = 1.0f / light.r, ig = 1.0f / light.g, ib = 1.0f / light.b;
  // Dividing by the smallest inverse makes the lowest multiplier 1, so no channel is darkened. A
  // light of (0.5, 0.4, 0.25) has inverses 2, 2.5 and 4, which become 1, 1.25 and 2.
  const float smallest = std::min(std::min(ir, ig), ib);
  m_rgb_mult = {ir / smallest, ig / smallest, ib / smallest};
  m_float_param1 = 1.0;
}

void PP_SuperFilter::prepare_for_process() {
  // Must come first: the stage choice and the tables below are all derived from currentValues.
  readValues();
  m_stages = chooseStages();
  prepareColourTemperature();
  SuperFilterTables::buildLevelsMap(currentValues[kHistogramLowBound],
                                    currentValues[kHistogramHighBound], transform_table);
  m_gamma_column = SuperFilterStages::gammaColumn(currentValues[kHistogramGamma]);

  // Whole-image stages are built only for the stages that run.
  if (!(m_stages.denoise || m_stages.sharpen || m_stages.shadows || m_stages.highlights)) return;
  if (!workingImage().data) return;
  const SuperFilterSource source = SuperFilterSource::current(workingImage());
  if (m_stages.denoise) prepareDenoise(source);
  // After a cancelled denoise the planes are not worth building. Pixels rendered anyway are still
  // valid, since the process...AtY methods fall back to their input when an image is absent.
  if (foundation::Thread::isCurrentCancelled()) return;
  // Shared by the three calls below, so luma is computed at most once per run, and not at all when
  // their planes are still valid.
  LumaImage luma;
  if (m_stages.sharpen) prepareHighPass(source, luma);
  if (m_stages.shadows) prepareShadows(source, luma);
  if (m_stages.highlights) prepareHighlights(source, luma);
}

void PP_SuperFilter::prepareDenoise(const SuperFilterSource& source) {
  // In a preview the result has the preview's size although the input is the full working image;
  // processDenoiseAtY maps between the two sizes.
  const int32_t width = m_preview_mode ? preview_w : m_width;
  const int32_t height = m_preview_mode ? preview_h : m_height;
  const DenoiseKey key{width, height, source, currentValues[kNoiseAmount]};
  if (mp_tex_denoise_processed && m_denoise_key == key) return;
  // The old copy is dropped before anything can fail. If this method returns early or the denoise
  // is stopped, hasDenoisedCopy is false and pixels come from the source, not from a copy made for
  // other settings.
  releaseDenoised();
  tex_free(mp_tex_denoise);
  mp_tex_denoise = nullptr;
  if (width < 1 || height < 1) return;

  mp_tex_denoise = tex_create_empty(width, height, 4);
  // Without this reset, a new denoise starting at the percentage where the last one ended would
  // not report it.
  m_lastReportedPercent = -1;
  ++m_denoiseCount;
  const nlm_progress_callback_t callback = &PP_SuperFilter::progress_callback;
  const bool finished =
      denoise(workingImage().data, m_width, m_height, m_width * 4, mp_tex_denoise->data, width,
              height, width * 4, callback, this, kDenoiseSoftness, key.sigma);
  // A stopped denoise is partly black: it is never shown nor kept.
  if (finished && !canceled && !foundation::Thread::isCurrentCancelled()) {
    // Ownership moves from one pointer to the other. Clearing the first matters because
    // process_ended and the destructor free both.
    mp_tex_denoise_processed = mp_tex_denoise;
    mp_tex_denoise = nullptr;
    m_denoise_key = key;
  } else {
    tex_free(mp_tex_denoise);
    mp_tex_denoise = nullptr;
  }
}

void PP_SuperFilter::prepareHighPass(const SuperFilterSource& source, LumaImage& luma) {
  const int32_t width = m_preview_mode ? preview_w : m_width;
  // The slider is meant for a width of 3000 and scales with the picture: radius 3 at width 2000
  // gives 2, while radius 1 gives 0.67, which blurRadius raises to 1.
  const float radius = currentValues[kSharpenRadius] * float(width) / 3000.0f;
  const SuperFilterPlane::Key key{source, blurRadius(radius)};
  if (mp_highpass.matches(key)) return;
  uint8_t* plane = mp_highpass.allocate(key);
  if (!plane) return;
  const uint8_t* l = luma.data(workingImage());
  fast_blur_mono(l, plane, m_width, m_height, m_width, m_width, key.radius, key.radius);
  // The plane holds the blurred luma and is overwritten in place with the difference from the
  // sharp one, where 128 means no detail. Luma 200 over a blur of 180 gives 148. The clamp is
  // needed because the sum can run from -127 to 383.
  forEachPixel(workingImage(), l, [plane](size_t i, uint8_t lum) {
    plane[i] = uint8_t(std::clamp(int(lum) - int(plane[i]) + 128, 0, 255));
  });
}

void PP_SuperFilter::prepareShadows(const SuperFilterSource& source, LumaImage& luma) {
  // The factor is 1/1024, so the radius is 30/1024 of the width: 60 for a picture 2048 wide.
  const SuperFilterPlane::Key key{source, blurRadius(double(m_width * 30) * 0.0009765625)};
  if (mp_shadows.matches(key)) return;
  uint8_t* plane = mp_shadows.allocate(key);
  if (!plane) return;
  // 128 for no shadow up to 255 for black.
  std::vector<uint8_t> mask(size_t(m_width) * size_t(m_height));
  forEachPixel(workingImage(), luma.data(workingImage()), [&mask](size_t i, uint8_t lum) {
    // Luma 0 gives 255 and 100 gives 155; from 127 upwards the result is held at 128.
    const int s = 255 - int(lum);
    mask[i] = uint8_t(s < 129 ? 128 : s);
  });
  fast_blur_mono(mask.data(), plane, m_width, m_height, m_width, m_width, key.radius, key.radius);
}

void PP_SuperFilter::prepareHighlights(const SuperFilterSource& source, LumaImage& luma) {
  const double w = double(m_width);
  // This radius is width squared over 32768, so it grows faster than the shadow radius: 32 at
  // width 1024, but 128 at width 2048.
  const SuperFilterPlane::Key key{source, blurRadius((w * 0.0009765625) * (0.03125 * w))};
  if (mp_highlights.matches(key)) return;
  uint8_t* plane = mp_highlights.allocate(key);
  if (!plane) return;
  // 0 up to luma 127, rising to 255 at white.
  std::vector<uint8_t> mask(size_t(m_width) * size_t(m_height));
  forEachPixel(workingImage(), luma.data(workingImage()), [&mask](size_t i, uint8_t lum) {
    // 32385 is 127 * 255, so this is (lum - 127) * 255 / 128 in whole numbers: 127 gives 0, 191
    // gives 127 and 255 gives 255. Below 127 the numerator would be negative, hence the test.
    mask[i] = uint8_t(lum >= 127 ? (int(lum) * 255 - 32385) / 128 : 0);
  });
  fast_blur_mono(mask.data(), plane, m_width, m_height, m_width, m_width, key.radius, key.radius);
}

void PP_SuperFilter::releaseDenoised() {
  tex_free(mp_tex_denoise_processed);
  mp_tex_denoise_processed = nullptr;
  // Cleared along with the pointer so that the key does not describe a texture that is gone.
  m_denoise_key = {};
}

void PP_SuperFilter::process_ended() {
  // Keeps the values this run used; a slider moved since then does not show up here.
  previousValues = currentValues;
  tex_free(mp_tex_denoise);
  mp_tex_denoise = nullptr;
  // A preview keeps its denoised copy while the other sliders move; a full-size copy
  // would only hold memory.
  if (!m_preview_mode) releaseDenoised();
}

// ---- pixels --------------------------------------------------------------------------------

pixel_t PP_SuperFilter::process_pixel_x(int x, int y, int) {
  const auto& c = currentValues;
  // Denoising comes first because it replaces the source read; each later stage works on the
  // result of the one before, so changing the order changes the colours. The masks and the
  // high-pass plane are different: they were built from the luma of the unprocessed working image,
  // not from p.
  pixel_t p = m_stages.denoise ? processDenoiseAtY(y, x) : sourcePixel(x, y);
  if (m_stages.levels) p = processHistogramAtY(y, x, p);
  if (m_stages.temperature) p = SuperFilterStages::temperature(p, m_rgb_mult, m_float_param1);
  if (m_stages.saturation) p = do_saturation(p, c[kSaturation]);
  if (m_stages.hue) p = SuperFilterStages::hue(p, c[kHue]);
  if (m_stages.exposure) p = processExposureAtY(y, x, c[kExposure], p);
  if (m_stages.brightness) p = SuperFilterStages::brightness(p, c[kBrightness]);
  if (m_stages.contrast) p = SuperFilterStages::contrast(p, c[kContrast]);
  if (m_stages.shadows) p = processShadowsAtY(y, x, p);
  if (m_stages.highlights) p = processHighlightsAtY(y, x, p);
  if (m_stages.sharpen) p = processSharpenAtY(y, x, p);
  // Only the address of the red value is passed, so kRed, kGreen and kBlue must stay next to each
  // other in this order.
  if (m_stages.channelGamma) p = SuperFilterStages::channelGamma(p, &c[kRed]);
  return p;
}

pixel_t PP_SuperFilter::processDenoiseAtY(int y, int x) const {
  const tex_t* tex = mp_tex_denoise_processed;
  // Checking the coordinates here also keeps the texel lookup below inside the texture.
  if (!tex || x < 0 || y < 0 || x >= m_width || y >= m_height) return sourcePixel(x, y);
  // Picks one texel without interpolation. With m_width 4000 and a texture 1000 wide, x = 3999
  // gives 999, the last column. The product is formed in 64 bits because it can exceed an int for
  // large pictures.
  const int64_t u = int64_t(x) * tex->width / m_width;
  const int64_t v = int64_t(y) * tex->height / m_height;
  const uint8_t* texel = tex->data + (v * tex->width + u) * 4;
  return {float(texel[1]) / 255.0f, float(texel[2]) / 255.0f, float(texel[3]) / 255.0f};
}

pixel_t PP_SuperFilter::processHistogramAtY(int, int, pixel_t pixel) const {
  return SuperFilterStages::levels(pixel, transform_table, m_gamma_column);
}

pixel_t PP_SuperFilter::processExposureAtY(int, int, float amount, pixel_t pixel) const {
  return SuperFilterStages::exposure(pixel, amount);
}

pixel_t PP_SuperFilter::processShadowsAtY(int y, int x, pixel_t pixel) const {
  // A pixel the mask does not cover passes through unchanged, so a run whose mask could not be
  // built still gives a picture.
  if (!mp_shadows.contains(x, y)) return pixel;
  return SuperFilterStages::shadows(pixel, byteFraction(mp_shadows.at(x, y)),
                                    currentValues[kShadowAmount]);
}

pixel_t PP_SuperFilter::processHighlightsAtY(int y, int x, pixel_t pixel) const {
  if (!mp_highlights.contains(x, y)) return pixel;
  return SuperFilterStages::highlights(pixel, byteFraction(mp_highlights.at(x, y)),
                                       currentValues[kHighlightAmount]);
}

pixel_t PP_SuperFilter::processSharpenAtY(int y, int x, pixel_t pixel) const {
  if (!mp_highpass.contains(x, y)) return pixel;
  // Moves the stored detail to a signed value around 0, scales it and moves it back, so 0.5 stands
  // for no detail. Byte 148 with amount 2 and step_x 1 gives (0.580 - 0.5) * 2 + 0.5 = 0.661. A
  // larger step_x weakens the effect.
  const float hp =
      (byteFraction(mp_highpass.at(x, y)) - 0.5f) * currentValues[kSharpenAmount] / float(step_x) +
      0.5f;
  return SuperFilterStages::sharpen(pixel, hp);
}

void PP_SuperFilter::renderGridRow(const GridRow& row) {
  // The qualified name bypasses virtual dispatch, so a subclass that overrides process_pixel_x
  // must override this method too.
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_SuperFilter::process_pixel_x(x, y, pass); });
}
