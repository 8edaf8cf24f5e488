/*
 * Renders a filter look in one of two ways chosen by the mode number m_bm: blending each pixel
 * with an overlay picture, or sending it through a tone curve that never samples the overlay.
 * prepare_for_process has to come first, because it settles where overlay bytes come from, reads
 * the parameter values and then builds the lookup tables and overlay indices. After that,
 * process_pixel_x works out a single pixel, while renderGridRow does a whole row through tables,
 * four-lane arithmetic or a general loop. The row paths repeat the order and precision of the
 * per-pixel arithmetic, so a change to one formula has to be made in its counterparts too.
 * process_ended drops what the run built, apart from an overlay held for the preview period.
 */
#include "effects/PP_ImageFilter.h"

#include "effects/OverlayBlendModes.h"
#include "effects/StretchedOverlay.h"
#include "effects/lanes/ColourLanesRowLoop.h"
#include "effects/lanes/PixelBytesRowLoop.h"
#include "engine/CatalogueTable.h"
#include "engine/PixelStore.h"
#include "engine/ResourceNames.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/NSImage.h"
#include "platform/imageio/ImageSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <emmintrin.h>
#include <mutex>

namespace {

// The resource `name`.`type` decoded as a picture; null when it is missing or unreadable.
std::shared_ptr<graphics::NSImage> loadPicture(const std::string& name, const std::string& type) {
  const auto path = foundation::Bundle::mainBundle().pathForResource(name, type);
  // A missing path returns without a message because planOverlay probes for an optional portrait
  // picture; a file that exists but yields no bitmap is reported on stderr.
  if (!path) return nullptr;
  foundation::Error error;
  const auto source = imageio::ImageSource::createWithPath(*path, &error);
  const graphics::ImageRef bitmap = source ? source->imageAtIndex(0, &error) : nullptr;
  if (!bitmap) {
    std::fprintf(stderr, "Overlay %s could not be read: %s\n", path->c_str(),
                 error.message.c_str());
    return nullptr;
  }
  return graphics::NSImage::imageWithCGImage(bitmap);
}

using namespace overlay_blend;

// Colour of a source byte, as sourcePixel scales it, and of an overlay byte, as the holder
// divides it.
constexpr float kSourceScale = 1.0f / 255.0f;

// Multiplies by the reciprocal where overlayChannel divides. The two can differ in the last bit,
// and since results are later cut down to bytes, swapping one for the other can shift an output
// byte by one.
float sourceChannel(uint8_t v) {
  return float(v) * kSourceScale;
}

float overlayChannel(uint8_t v) {
  return float(v) / 255.0f;
}

// Zero bytes stand for a sample outside the holder: black, alpha 0.
constexpr uint8_t kNothingSampled[4] = {0, 0, 0, 0};

} // namespace

// ---- identity and parameters -------------------------------------------------------------------

std::optional<PP_ImageFilter::ParameterDefinition> PP_ImageFilter::firstParameterOf(int mode) {
  // A mode without a case, such as 3 or 6, falls to the default and has no first parameter.
  // Callers then get null from param_1 and the stored value is left alone.
  switch (mode) {
  case 1:
  case 18:
  case 19:
  case 20:
  case 26:
  case 27:
  case 28:
    return ParameterDefinition{"Amount", 0.1, 2.0, 1.0};
  case 2:
    return ParameterDefinition{"Amount", 0.5, 1.5, 1.0};
  case 4:
  case 7:
    return ParameterDefinition{"Brightness", 1.0, 3.0, 1.2};
  case 5:
  case 11:
    return ParameterDefinition{"Brightness", 1.0, 3.0, 1.3};
  case 12:
  case 13:
  case 14:
    return ParameterDefinition{"Brightness", 2.0, 5.0, 3.0};
  case 15:
    return ParameterDefinition{"Contrast", 0.7, 1.5, 1.0};
  case 16:
    return ParameterDefinition{"Amount", 0.1, 2.0, 1.44};
  case 22:
    return ParameterDefinition{"Amount", 0.2, 1.0, 1.0};
  case 23:
    return ParameterDefinition{"Amount", 0.1, 1.0, 1.0};
  case 25:
    return ParameterDefinition{"Amount", 0.4, 1.0, 1.0};
  default:
    // The lower bound is the float 0.1 widened to double, about 0.1000000015, so it is slightly
    // above the 0.1 used in the cases before it.
    if (mode >= kFirstToneCurveMode && mode <= kLastMode)
      return ParameterDefinition{"Amount", double(0.1f), 1.0, 1.0};
    return std::nullopt;
  }
}

std::optional<PP_ImageFilter::ParameterDefinition> PP_ImageFilter::secondParameterOf(int mode) {
  switch (mode) {
  case 4:
    return ParameterDefinition{"Amount", 1.0, 2.0, 1.0};
  case 11:
  case 12:
  case 13:
  case 14:
    return ParameterDefinition{"Amount", 0.4, 1.6, 1.0};
  default:
    // Tone curves add 0.5 to this value before passing it to contrasted, so the range 0 to 1
    // arrives there as 0.5 to 1.5, and the default 0.5 arrives as 1.0.
    if (mode >= kFirstToneCurveMode && mode <= kLastMode)
      return ParameterDefinition{"Contrast", 0.0, 1.0, 0.5};
    return std::nullopt;
  }
}

std::unique_ptr<PostProcess> PP_ImageFilter::buildFromCatalogueRow(const CatalogueRow& row) {
  auto look = std::make_unique<PP_ImageFilter>();
  look->init(row.displayName, row.overlay.imageName, row.overlay.blendMode, row.index,
             row.category);
  return look;
}

// Stores the settings without loading the picture, which waits for prepare_for_process. It must
// run before param_1 or param_2: those pick their definition by m_bm once and keep the object, so
// a later change of mode would leave the earlier parameter in place.
void PP_ImageFilter::init(const std::string& name, const std::string& image_name,
                          int32_t blend_mode, int32_t index, const std::string& categorie) {
  PostProcess::init(index);
  m_name = name;
  m_img_name = image_name;
  m_bm = blend_mode;
  m_categorie = categorie;
}

namespace {

std::unique_ptr<PostProcessParameter>
makeParameter(const PP_ImageFilter::ParameterDefinition& definition) {
  return std::make_unique<PostProcessParameter>(PostProcess::localized(definition.name),
                                                definition.minValue, definition.maxValue,
                                                definition.defaultValue);
}

} // namespace

// Created on the first call and then reused, so a value set on the parameter lasts from run to
// run. This object keeps ownership of the returned pointer, which is null for a mode that defines
// no first parameter.
PostProcessParameter* PP_ImageFilter::param_1() {
  if (!m_param_1)
    if (const auto definition = firstParameterOf(m_bm)) m_param_1 = makeParameter(*definition);
  return m_param_1.get();
}

PostProcessParameter* PP_ImageFilter::param_2() {
  if (!m_param_2)
    if (const auto definition = secondParameterOf(m_bm)) m_param_2 = makeParameter(*definition);
  return m_param_2.get();
}

// ---- the run -----------------------------------------------------------------------------------

void PP_ImageFilter::on_preview_entered() {
  PostProcess::on_preview_entered();
  // From here a drawn overlay outlives its run: process_ended leaves m_filter alone, and the next
  // run in preview mode reuses it instead of loading and drawing the picture again.
  m_in_preview = true;
}

void PP_ImageFilter::on_preview_exit() {
  PostProcess::on_preview_exit();
  // A run in flight may still sample the overlay: wait for it before dropping it.
  std::lock_guard guard(m_pp_lock);
  if (m_filter) {
    m_filter.reset();
    m_in_preview = false;
  }
}

void PP_ImageFilter::prepare_for_process() {
  // Picture variant and holder size both depend on m_preview_mode, so a holder kept from a preview
  // run would be wrong for a full-size run and has to go.
  if (!m_preview_mode) m_filter.reset();
  m_stretched.reset();
  m_stretchedPlan = {};
  // A tone curve never reads its overlay: it is built only for the preview period to hold.
  if (!m_filter && (usesOverlayColour() || m_in_preview)) {
    OverlayPlan plan = planOverlay();
    // Outside the preview period no one keeps the holder after the run: an enlargement is
    // then worked out where it is sampled instead of drawn whole first.
    if (!m_in_preview && plan.picture)
      m_stretched = StretchedOverlay::make(plan.picture->CGImage(), plan.width, plan.height);
    // The plan is kept only beside a stretched overlay, since overlay() may still need its picture
    // and size to draw the whole holder on request. When there is no picture, or make returns
    // nothing, the holder is drawn right away.
    if (m_stretched)
      m_stretchedPlan = std::move(plan);
    else
      m_filter = drawOverlay(plan);
  }
  // The tables below are built from these two values, so they are read first. A mode that lacks a
  // parameter leaves the member at whatever it held before.
  if (PostProcessParameter* p = param_1()) m_float_param1 = p->value();
  if (PostProcessParameter* p = param_2()) m_float_param2 = p->value();
  prepareRowTables();
  prepareOverlayIndices();
}

bool PP_ImageFilter::usesOverlayColour() const {
  return m_bm < kFirstToneCurveMode || m_bm > kLastMode;
}

// Draws the full holder on the first request if the run had only the stretched form. Sampling is
// not affected by that, because the sampling methods look at m_stretched before m_filter. The
// result is null when neither form was prepared, as for a tone curve outside the preview period.
const ImageEditable* PP_ImageFilter::overlay() const {
  if (!m_filter && m_stretched) m_filter = drawOverlay(m_stretchedPlan);
  return m_filter.get();
}

// Clearing the plan also lets go of its share of the decoded picture. Within the preview period
// the drawn holder stays for the next run.
void PP_ImageFilter::process_ended() {
  m_stretched.reset();
  m_stretchedPlan = {};
  if (!m_in_preview) m_filter.reset();
}

PP_ImageFilter::OverlayPlan PP_ImageFilter::planOverlay() const {
  const std::string extension = ResourceNames::extension(m_img_name);
  std::string stem = ResourceNames::stem(m_img_name);
  // The small suffix goes on before the portrait one, so a preview of a tall image asks for stem,
  // small suffix, portrait suffix, in that order.
  if (m_preview_mode) stem += ResourceNames::kSmallSuffix;
  const int w = m_preview_mode ? preview_w : m_width;
  const int h = m_preview_mode ? preview_h : m_height;

  // A tall image tries its own portrait picture first, which is planned at exactly the image's
  // size. If that picture is absent or unreadable, the ordinary one is used and may be laid out
  // sideways below.
  if (double(h) > double(w)) {
    if (auto portrait = loadPicture(stem + ResourceNames::kPortraitSuffix, extension))
      return {std::move(portrait), w, h};
  }
  auto picture = loadPicture(stem, extension);
  const graphics::Size size = picture ? picture->size() : graphics::Size{};
  const int iw = int(size.width), ih = int(size.height);
  // A missing picture reads as 0 × 0, a square: the holder keeps the image's orientation.
  const bool keepOrientation = iw == ih || (w > h && size.width > size.height);
  if (keepOrientation) return {std::move(picture), w, h};
  // Width and height are swapped so that the picture is drawn in its own orientation. For a 600 ×
  // 800 image and a 400 × 300 picture the holder becomes 800 × 600, and samplesTransposed then
  // makes the samplers exchange x and y.
  return {std::move(picture), h, w};
}

std::unique_ptr<ImageEditable> PP_ImageFilter::drawOverlay(const OverlayPlan& plan) {
  auto overlay = std::make_unique<ImageEditable>();
  overlay->init_with_image(plan.picture.get(), plan.width, plan.height);
  return overlay;
}

// Needs a stretched overlay or a drawn holder, as one of them is dereferenced without a test. It
// answers true when image and holder have opposite orientations; if either of them is square the
// answer is false and coordinates are used as they are.
bool PP_ImageFilter::samplesTransposed() const {
  const uint64_t w = m_stretched ? m_stretched->width() : m_filter->width();
  const uint64_t h = m_stretched ? m_stretched->height() : m_filter->height();
  return (m_width > m_height && w < h) || (m_width < m_height && w > h);
}

void PP_ImageFilter::stretchedSample(int x, int y, uint8_t* bytes) const {
  const bool transposed = samplesTransposed();
  // When transposed, the image's y, measured against its height, selects the holder column, and x
  // selects the row. With a 600 × 800 image on an 800 × 600 holder, the pixel at x 10, y 20 reads
  // column sampledColumn(20, 800) and row sampledRow(10, 600).
  const int64_t column =
      transposed ? m_stretched->sampledColumn(y, m_height) : m_stretched->sampledColumn(x, m_width);
  const int64_t row =
      transposed ? m_stretched->sampledRow(x, m_width) : m_stretched->sampledRow(y, m_height);
  // A negative index marks a position outside the holder, and pixel must not be called with it;
  // four zero bytes stand in for the sample.
  if (column < 0 || row < 0)
    std::fill_n(bytes, 4, uint8_t(0));
  else
    m_stretched->pixel(column, row, bytes);
}

pixel_t PP_ImageFilter::overlaySample(int x, int y) const {
  // The stretched form is tested first because overlay() may have drawn m_filter in the meantime.
  // Bytes are converted by division here, as in the row path, so both paths blend the same floats.
  if (m_stretched) {
    uint8_t bytes[4];
    stretchedSample(x, y, bytes);
    return {overlayChannel(bytes[0]), overlayChannel(bytes[1]), overlayChannel(bytes[2])};
  }
  if (!m_filter) return {0, 0, 0};
  if (samplesTransposed()) return m_filter->get_pixel_relative_x(y, x, m_height, m_width);
  return m_filter->get_pixel_relative_x(x, y, m_width, m_height);
}

float PP_ImageFilter::overlayAlpha(int x, int y) const {
  if (m_stretched) {
    uint8_t bytes[4];
    stretchedSample(x, y, bytes);
    return overlayChannel(bytes[3]);
  }
  if (!m_filter) return 0.0f;
  if (samplesTransposed()) return m_filter->get_alpha_relative_x(y, x, m_height, m_width);
  return m_filter->get_alpha_relative_x(x, y, m_width, m_height);
}

pixel_t PP_ImageFilter::process_pixel_x(int x, int y, int) {
  const pixel_t src = sourcePixel(x, y);
  const Parameters k{float(m_float_param1), float(m_float_param2), m_float_param1};
  // A mode outside both ranges reaches the return with the source colour unchanged.
  pixel_t result = src;
  if (m_bm >= kFirstMode && m_bm < kFirstToneCurveMode) {
    const pixel_t ov = overlaySample(x, y);
    // withMode turns the runtime mode number into a template argument, so the choice of formula
    // inside blendPixel is made at compile time.
    withMode<kFirstMode, kFirstToneCurveMode - 1>(m_bm, [&]<int Mode>() {
      const float alpha = Mode == 22 ? overlayAlpha(x, y) : 0.0f;
      result = blendPixel<Mode>(workingImage(), k, src, ov, alpha, x, y);
    });
  } else if (m_bm >= kFirstToneCurveMode && m_bm <= kLastMode) {
    const float q = float(m_float_param2) + 0.5f;
    const pixel_t c = {contrasted(src.r, q), contrasted(src.g, q), contrasted(src.b, q)};
    withMode<kFirstToneCurveMode, kLastMode>(m_bm, [&]<int Mode>() {
      const pixel_t curve = toneMix<Mode>(toneStage<Mode>(c), c, src);
      // toneResult weighs source against curve by Amount: a source of 0.4, a curve of 0.8 and an
      // amount of 0.25 give 0.4 × 0.75 + 0.8 × 0.25 = 0.5.
      result = {toneResult(src.r, curve.r, k.p1), toneResult(src.g, curve.g, k.p1),
                toneResult(src.b, curve.b, k.p1)};
    });
  }
  return result;
}

// ---- the row path -------------------------------------------------------------------------------

void PP_ImageFilter::prepareRowTables() {
  // A blend table costs as much as that many pixels: small runs do the arithmetic instead.
  constexpr int64_t kPixelsWorthATable = 4 * 256 * 256;
  // Counts the pixels actually rendered, rounding each division up: a width of 5 with step 2 has
  // columns 0, 2 and 4, hence 3. A grid of 512 × 512 is 262144 pixels and just reaches the
  // threshold.
  const int64_t gridPixels = int64_t((workingImage().width + step_x - 1) / step_x) *
                             int64_t((workingImage().height + step_y - 1) / step_y);
  const bool blendMode = m_bm >= kFirstMode && m_bm < kFirstToneCurveMode;
  m_blendTables = blendMode && gridPixels >= kPixelsWorthATable;
  // Leaves the old tables and their key untouched, so a later large run with the same mode and
  // values can still use them. Tone curves do not stop here, as their tables have just 256 entries
  // per channel.
  if (blendMode && !m_blendTables) return;
  const std::array<double, 3> key{double(m_bm), m_float_param1, m_float_param2};
  // The mode belongs in the key because m_channelBytes is shared by modes that fill it with
  // different formulas, and for mode 4 with a different layout.
  if (m_tablesKey == key) return;
  // The key is cleared before filling and set again at the very end. If an allocation throws
  // halfway, no key is left to vouch for partly written tables.
  m_tablesKey.reset();
  const Parameters k{float(m_float_param1), float(m_float_param2), m_float_param1};
  if (blendIsPerChannel(m_bm)) {
    withMode<kFirstMode, kFirstToneCurveMode - 1>(m_bm, [&]<int Mode>() {
      // One table serves red, green and blue, so blendPixel is probed with greys and its red
      // result is taken. This holds only for modes whose channels share a formula and ignore
      // position and alpha, which are passed as 0 here; blendIsPerChannel must not admit others.
      fillChannelBytes([&](float s, float o) {
        return blendPixel<Mode>(workingImage(), k, grey(s), grey(o), 0.0f, 0, 0).r;
      });
    });
  } else if (m_bm == 4) {
    // By the sum of the three source bytes, as sourceGrey takes it.
    m_channelBytes.resize(766 * 256);
    // Three bytes add up to 0 through 765, which gives 766 rows of 256 overlay values. The grey is
    // formed by the two multiplications in this order to keep the same rounding; a sum of 60 gives
    // about 0.0784.
    for (int sum = 0; sum < 766; ++sum) {
      const float sourceGrey = float(sum) * (1.0f / 255.0f) * (1.0f / 3.0f);
      for (int o = 0; o < 256; ++o)
        m_channelBytes[size_t(sum) * 256 + size_t(o)] =
            channelByte(tintedGreyChannel(k, sourceGrey, overlayChannel(uint8_t(o))));
    }
  } else if (m_bm == 5 || m_bm == 11) {
    fillChannelBytes([&](float s, float o) {
      return m_bm == 5 ? scaledProductChannel(k, s, o) : vintageChannel(k, s, o);
    });
    // Whether a pixel is near white depends on three overlay bytes together, which the table
    // indexed by one source and one overlay byte cannot express. The flag and the plain overlay
    // byte are therefore kept separately for renderNearWhiteRow.
    for (int o = 0; o < 256; ++o) {
      m_overlayNearWhite[size_t(o)] = double(overlayChannel(uint8_t(o))) > kNearWhite;
      m_overlayBytes[size_t(o)] = channelByte(overlayChannel(uint8_t(o)));
    }
  } else if (m_bm >= 12 && m_bm <= 14) {
    // Covers the two channels that depend on their own bytes alone. The third needs the lightness
    // of the whole pixel, so renderSaturatingRow works it out from the weights stored below.
    fillChannelBytes([&](float s, float o) { return dimmedChannel(k, s, o); });
    // The luminance weights of do_saturation times each channel, in double as it sums them.
    for (int v = 0; v < 256; ++v) {
      const float channel = sourceChannel(uint8_t(v));
      m_saturationWeights[0][size_t(v)] = 0.33 * channel;
      m_saturationWeights[1][size_t(v)] = 0.59 * channel;
      m_saturationWeights[2][size_t(v)] = 0.11 * channel;
    }
  } else if (m_bm >= kFirstToneCurveMode && m_bm <= kLastMode) {
    const float q = float(m_float_param2) + 0.5f;
    withMode<kFirstToneCurveMode, kLastMode>(m_bm, [&]<int Mode>() {
      // Probing with a grey is enough because stage i is later looked up by the byte of channel i
      // alone, so toneStage must not mix channels; mixing belongs in toneMix. m_toneBytes holds
      // the finished result for curves without such mixing, while m_contrasted and m_toneStage
      // feed the others.
      for (int v = 0; v < 256; ++v) {
        const float src = sourceChannel(uint8_t(v));
        const float c = contrasted(src, q);
        const pixel_t stage = toneStage<Mode>(grey(c));
        m_contrasted[size_t(v)] = c;
        const float channels[3] = {stage.r, stage.g, stage.b};
        for (size_t i = 0; i < 3; ++i) {
          m_toneStage[i][size_t(v)] = channels[i];
          m_toneBytes[i][size_t(v)] = channelByte(toneResult(src, channels[i], k.p1));
        }
      }
    });
  }
  m_tablesKey = key;
}

// Rows go by source byte and columns by overlay byte, so source 2 with overlay 5 lands at 2 × 256
// + 5 = 517. The row loops index with the same formula.
template <class ChannelOf> void PP_ImageFilter::fillChannelBytes(ChannelOf&& channelOf) {
  m_channelBytes.resize(256 * 256);
  for (int s = 0; s < 256; ++s)
    for (int o = 0; o < 256; ++o)
      m_channelBytes[size_t(s) * 256 + size_t(o)] =
          channelByte(channelOf(sourceChannel(uint8_t(s)), overlayChannel(uint8_t(o))));
}

void PP_ImageFilter::prepareOverlayIndices() {
  m_columnIndices.clear();
  if (!usesOverlayColour() || (!m_filter && !m_stretched)) return;
  // Kept for the whole run, because overlayIndexOfRow and fillOverlayRow must agree with the
  // direction used for the indices collected here.
  m_transposed = samplesTransposed();
  // Entry n belongs to image column n × step_x, so rows can look it up by grid position. For a
  // transposed overlay the image column picks a holder row.
  for (int32_t x = 0; x < workingImage().width; x += step_x) {
    if (m_stretched)
      m_columnIndices.push_back(m_transposed ? m_stretched->sampledRow(x, m_width)
                                             : m_stretched->sampledColumn(x, m_width));
    else
      m_columnIndices.push_back(m_transposed ? m_filter->sampledRow(x, m_width)
                                             : m_filter->sampledColumn(x, m_width));
  }
}

// The counterpart of m_columnIndices for the direction that stays constant along an image row. It
// reads m_transposed and so relies on prepareOverlayIndices having run; -1 tells fillOverlayRow to
// write zero bytes.
int64_t PP_ImageFilter::overlayIndexOfRow(int y) const {
  if (m_stretched)
    return m_transposed ? m_stretched->sampledColumn(y, m_height)
                        : m_stretched->sampledRow(y, m_height);
  if (m_filter)
    return m_transposed ? m_filter->sampledColumn(y, m_height) : m_filter->sampledRow(y, m_height);
  return -1;
}

void PP_ImageFilter::fillOverlayRow(const GridRow& row, uint8_t* out) const {
  const int64_t along = overlayIndexOfRow(row.y);
  const int32_t count = row.count();
  const ImageEditable* holder = m_stretched ? nullptr : m_filter.get();
  const uint8_t* pixels = holder ? holder->data() : nullptr;
  const int64_t rowBytes = holder ? int64_t(holder->pixelWidth()) * 4 : 0;
  // A stretched overlay fetches the whole line in one call. If the row itself lies outside, this
  // is skipped and the loop below writes zeros for every pixel.
  if (m_stretched && along >= 0) {
    m_stretched->sampleLine(along, m_transposed, m_columnIndices.data(), count, out);
    return;
  }
  for (int32_t n = 0; n < count; ++n, out += 4) {
    const int64_t across = m_columnIndices[size_t(n)];
    if (along < 0 || across < 0) {
      std::fill_n(out, 4, uint8_t(0));
      continue;
    }
    // One index is fixed for the row and the other varies, and transposition decides which is the
    // column. With along 7, across 3 and a transposed holder 800 pixels wide, the pixel is column
    // 7 of row 3, at byte 3 × 3200 + 7 × 4 = 9628.
    const int64_t column = m_transposed ? along : across;
    const int64_t holderRow = m_transposed ? across : along;
    if (m_stretched)
      m_stretched->pixel(column, holderRow, out);
    else
      std::copy_n(pixels + holderRow * rowBytes + column * 4, 4, out);
  }
}

void PP_ImageFilter::renderGridRow(const GridRow& row) {
  if (m_bm >= kFirstMode && m_bm < kFirstToneCurveMode) {
    // Each band's thread keeps the overlay bytes of its current row.
    thread_local std::vector<uint8_t> overlayRow;
    // Three pixels more, which a four-pixel row path may read past the last one.
    overlayRow.resize((size_t(row.count()) + 3) * 4);
    fillOverlayRow(row, overlayRow.data());
    // The tables are filled only when the run is large enough, so they may be read only under this
    // flag. A blend mode without a table, or a small run, goes on to the arithmetic loops below.
    if (m_blendTables) {
      if (blendIsPerChannel(m_bm)) return renderByteTableRow(row, overlayRow.data());
      if (m_bm == 4) return renderTintedGreyRow(row, overlayRow.data());
      if (m_bm == 5 || m_bm == 11) return renderNearWhiteRow(row, overlayRow.data());
      if (m_bm == 12) return renderSaturatingRow<0>(row, overlayRow.data());
      if (m_bm == 13) return renderSaturatingRow<1>(row, overlayRow.data());
      if (m_bm == 14) return renderSaturatingRow<2>(row, overlayRow.data());
    }
#if defined(__SSE2__)
    if (m_bm == 15) return renderGreyProductRow(row, overlayRow.data());
#endif
    withMode<kFirstMode, kFirstToneCurveMode - 1>(
        m_bm, [&]<int Mode>() { renderBlendRow<Mode>(row, overlayRow.data()); });
  } else if (m_bm >= kFirstToneCurveMode && m_bm <= kLastMode) {
    // Where each result channel depends on its own source byte alone, the finished byte is looked
    // up. The remaining curves combine channels and need one of the loops below.
    if (toneIsPerChannel(m_bm)) return renderToneBytesRow(row);
    withMode<kFirstToneCurveMode, kLastMode>(m_bm, [&]<int Mode>() {
      // The choice is made with if constexpr so that each row template is instantiated only for
      // the modes it has formulas for.
      if constexpr (toneEndsInLumaCurve(Mode))
        renderLumaCurveRow<Mode>(row);
      else if constexpr (Mode == 38 || Mode == 39)
        renderCrossMixRow<Mode>(row);
      else
        renderToneRow<Mode>(row);
    });
  } else {
    // No arithmetic: the source colour as it is stored.
    renderToneBytesRow(row);
  }
}

namespace {

// The alpha/skip byte of a result pixel; false (and black stored) where it is 0.
bool storeAlpha(uint8_t* target, uint8_t alpha) {
  target[0] = alpha;
  if (alpha != 0) return true;
  target[1] = target[2] = target[3] = 0;
  return false;
}

} // namespace

void PP_ImageFilter::renderByteTableRow(const GridRow& row, const uint8_t* overlayRow) const {
  const uint8_t* table = m_channelBytes.data();
  renderOpaquePixelsRow(row, [&](const uint8_t* s, uint8_t* t, int32_t n) {
    // n counts grid pixels, matching the packing of overlayRow, and is not an image column. Source
    // and target words carry the alpha/skip byte first and colour at 1 to 3, while overlay bytes
    // start with red at 0, hence the offset of one between the indices.
    const uint8_t* o = overlayRow + size_t(n) * 4;
    t[1] = table[size_t(s[1]) * 256 + o[0]];
    t[2] = table[size_t(s[2]) * 256 + o[1]];
    t[3] = table[size_t(s[3]) * 256 + o[2]];
  });
}

void PP_ImageFilter::renderTintedGreyRow(const GridRow& row, const uint8_t* overlayRow) const {
  const uint8_t* table = m_channelBytes.data();
  renderOpaquePixelsRow(row, [&](const uint8_t* s, uint8_t* t, int32_t n) {
    const uint8_t* o = overlayRow + size_t(n) * 4;
    // Source bytes 10, 20 and 30 add up to 60, so the three overlay bytes are looked up from entry
    // 15360 on. The result depends on the source through this sum alone.
    const uint8_t* bySum = table + (size_t(s[1]) + s[2] + s[3]) * 256;
    t[1] = bySum[o[0]], t[2] = bySum[o[1]], t[3] = bySum[o[2]];
  });
}

void PP_ImageFilter::renderNearWhiteRow(const GridRow& row, const uint8_t* overlayRow) const {
  const uint8_t* table = m_channelBytes.data();
  renderOpaquePixelsRow(row, [&](const uint8_t* s, uint8_t* t, int32_t n) {
    const uint8_t* o = overlayRow + size_t(n) * 4;
    // All three overlay channels have to be near white for the overlay to replace the source
    // outright; if even one is not, the whole pixel takes the ordinary table path.
    if (m_overlayNearWhite[o[0]] && m_overlayNearWhite[o[1]] && m_overlayNearWhite[o[2]]) {
      for (size_t i = 0; i < 3; ++i)
        t[i + 1] = m_overlayBytes[o[i]];
      return;
    }
    for (size_t i = 0; i < 3; ++i)
      t[i + 1] = table[size_t(s[i + 1]) * 256 + o[i]];
  });
}

// Saturated is the index of the channel that gets the saturation boost: red for mode 12, green for
// 13, blue for 14. The other two come from the table.
template <size_t Saturated>
void PP_ImageFilter::renderSaturatingRow(const GridRow& row, const uint8_t* overlayRow) const {
  const uint8_t* table = m_channelBytes.data();
  const float amount = float(m_float_param1);
  const float p2 = float(m_float_param2);
  renderOpaquePixelsRow(row, [&](const uint8_t* s, uint8_t* t, int32_t n) {
    const uint8_t* o = overlayRow + size_t(n) * 4;
    for (size_t i = 0; i < 3; ++i)
      if (i != Saturated) t[i + 1] = table[size_t(s[i + 1]) * 256 + o[i]];
    // do_saturation's lightness and its channel, then the lerp towards it over the overlay.
    const float L = float((m_saturationWeights[0][s[1]] + m_saturationWeights[1][s[2]]) +
                          m_saturationWeights[2][s[3]]);
    const float c = sourceChannel(s[Saturated + 1]);
    // S may leave the range 0 to 1 and is deliberately used unclamped: with c 0.8, L 0.5 and
    // amount 3 it is 1.4, and an overlay of 0.5 brings it to 0.7, where clamping first would have
    // given 0.5.
    const float S = (c - L) * amount + L;
    t[Saturated + 1] = channelByte(lerp(c, S * overlayChannel(o[Saturated]), p2));
  });
}

template <int Mode>
void PP_ImageFilter::renderBlendRow(const GridRow& row, const uint8_t* overlayRow) const {
  const Parameters k{float(m_float_param1), float(m_float_param2), m_float_param1};
  renderOpaquePixelsRow(row, [&](const uint8_t* s, uint8_t* t, int32_t n) {
    const uint8_t* o = overlayRow + size_t(n) * 4;
    const pixel_t src = {sourceChannel(s[1]), sourceChannel(s[2]), sourceChannel(s[3])};
    const pixel_t ov = {overlayChannel(o[0]), overlayChannel(o[1]), overlayChannel(o[2])};
    const float alpha = Mode == 22 ? overlayChannel(o[3]) : 0.0f;
    // blendPixel expects image coordinates, so the grid index is scaled back: with step 2, grid
    // pixel 7 is column 14.
    storePixel(t, s[0], blendPixel<Mode>(workingImage(), k, src, ov, alpha, n * row.step, row.y));
  });
}

void PP_ImageFilter::renderGreyProductRow(const GridRow& row, const uint8_t* overlayRow) const {
#if defined(__SSE2__)
  const __m128 third = _mm_set1_ps(3.0f), half = _mm_set1_ps(0.5f);
  const __m128 p1 = _mm_set1_ps(float(m_float_param1));
  auto mean = [third](const ColourLanes& c) {
    // Divides by three instead of multiplying by a rounded third, which could change the last bit
    // and with it the final byte.
    return _mm_div_ps(_mm_add_ps(_mm_add_ps(c.r, c.g), c.b), third);
  };
  renderColourLanesRow(row, [&](const ColourLanes& src, int32_t n) {
    // Overlay bytes R, G, B, X: each divided by 255 as the holder divides them.
    const __m128i words = colourlanes::loadWords(overlayRow + size_t(n) * 4, 4);
    auto channel = [words](int shift) {
      const __m128i bytes =
          _mm_and_si128(_mm_srl_epi32(words, _mm_cvtsi32_si128(shift)), _mm_set1_epi32(0xff));
      return _mm_div_ps(_mm_cvtepi32_ps(bytes), _mm_set1_ps(255.0f));
    };
    const ColourLanes ov = {channel(0), channel(8), channel(16)};
    const __m128 v = _mm_mul_ps(mean(ov), mean(src));
    // Spreads the product of the two means around mid-grey. An overlay mean of 0.8 and a source
    // mean of 0.5 give 0.4, and with an amount of 1.5 that becomes (0.4 - 0.5) × 1.5 + 0.5 = 0.35.
    const __m128 grey = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(v, half), p1), half);
    return ColourLanes{grey, grey, grey};
  });
#else
  renderBlendRow<15>(row, overlayRow);
#endif
}

void PP_ImageFilter::renderToneBytesRow(const GridRow& row) const {
  // m_toneBytes is not filled for a mode outside the known range, so such a mode converts the
  // source bytes directly and must not read the table.
  const bool passThrough = m_bm < kFirstMode || m_bm > kLastMode;
  renderOpaquePixelsRow(row, [&](const uint8_t* s, uint8_t* t, int32_t) {
    for (size_t i = 0; i < 3; ++i)
      t[i + 1] = passThrough ? channelByte(sourceChannel(s[i + 1])) : m_toneBytes[i][s[i + 1]];
  });
}

template <int Mode> void PP_ImageFilter::renderToneRow(const GridRow& row) const {
  const float amount = float(m_float_param1);
  renderOpaquePixelsRow(row, [&](const uint8_t* s, uint8_t* t, int32_t) {
    const pixel_t src = {sourceChannel(s[1]), sourceChannel(s[2]), sourceChannel(s[3])};
    const pixel_t c = {m_contrasted[s[1]], m_contrasted[s[2]], m_contrasted[s[3]]};
    // The per-channel steps of process_pixel_x, contrast and stage, are replaced by look-ups;
    // toneMix needs all three channels at once and is still computed for each pixel.
    const pixel_t stage = {m_toneStage[0][s[1]], m_toneStage[1][s[2]], m_toneStage[2][s[3]]};
    const pixel_t curve = toneMix<Mode>(stage, c, src);
    t[1] = channelByte(toneResult(src.r, curve.r, amount));
    t[2] = channelByte(toneResult(src.g, curve.g, amount));
    t[3] = channelByte(toneResult(src.b, curve.b, amount));
  });
}

namespace {

// Four pixels at a time, with the very operations (and so the very results) of lumaOf,
// blueChromaOf and redChromaOf.
void fourLumasAndChromas(const float* r, const float* g, const float* b, float* luma, float* cb,
                         float* cr) {
  // These loads and stores require 16-byte alignment, so callers pass aligned arrays at offsets
  // that are multiples of four. The luma weights add up to 1 and each set of chroma weights to 0,
  // so a grey keeps its value as luma and has practically no chroma.
  const __m128 vr = _mm_load_ps(r), vg = _mm_load_ps(g), vb = _mm_load_ps(b);
  auto times = [](float k, __m128 v) { return _mm_mul_ps(_mm_set1_ps(k), v); };
  _mm_store_ps(luma,
               _mm_add_ps(_mm_add_ps(times(0.299f, vr), times(0.587f, vg)), times(0.114f, vb)));
  _mm_store_ps(cb,
               _mm_add_ps(_mm_sub_ps(times(-0.1687f, vr), times(0.3313f, vg)), times(0.5f, vb)));
  _mm_store_ps(cr, _mm_sub_ps(_mm_sub_ps(times(0.5f, vr), times(0.4187f, vg)), times(0.0813f, vb)));
}

struct FourCurveConstants {
  __m128 strength, amount, keep;
  static FourCurveConstants of(float strength, float amount) {
    // keep is the source's share, 1 - amount, worked out once per row. Renderers without a luma
    // push can pass any strength, as fourToneResults never reads it.
    return {_mm_set1_ps(strength), _mm_set1_ps(amount), _mm_set1_ps(1.0f - amount)};
  }
};

// min(max(v, 0), 1) as clampUnit and clampCurveOutput take it, NaN kept.
__m128 fourClampedToUnit(__m128 v) {
  // Both intrinsics return their second operand when either one is NaN, so v has to come second;
  // swapping the operands would turn NaN into a bound.
  return _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_setzero_ps(), v));
}

// channelByte of four values.
void fourChannelBytes(__m128 v, uint8_t* out) {
  // The conversion truncates, so 0.5 becomes 127.5 and then 127. For NaN or a value too large for
  // an integer it yields a meaningless number, which the masks below replace: anything not above
  // 0, NaN included, ends as 0, and anything above 1 as 255.
  const __m128i truncated = _mm_cvttps_epi32(_mm_mul_ps(v, _mm_set1_ps(255.0f)));
  const __m128i positive = _mm_castps_si128(_mm_cmpgt_ps(v, _mm_setzero_ps()));
  const __m128i above = _mm_castps_si128(_mm_cmpgt_ps(v, _mm_set1_ps(1.0f)));
  const __m128i inRange = _mm_andnot_si128(above, _mm_and_si128(truncated, positive));
  const __m128i bytes = _mm_or_si128(inRange, _mm_and_si128(above, _mm_set1_epi32(255)));
  const __m128i words = _mm_packs_epi32(bytes, bytes);
  const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
  // memcpy is used because out need not be aligned for a 32-bit store.
  std::memcpy(out, &packed, 4);
}

enum class LumaChannel { Red, Green, Blue };

// One channel of four luma-curve results as bytes: the channel from the curved luma (as
// redFromLuma, greenFromLuma or blueFromLuma form it) moved Amount of the way from the
// source (as toneResult does).
template <LumaChannel Channel>
void fourCurvedBytes(const FourCurveConstants& k, const float* luma, const float* weight,
                     const float* cb, const float* cr, const float* source, uint8_t* out) {
  const __m128 Y = _mm_load_ps(luma), w = _mm_load_ps(weight);
  // Moves luma away from its S-curve weight: 0.6 with weight 0.5 and strength 1.5 becomes 0.65. A
  // strength of 1 leaves it where it was. Chroma is added back unchanged afterwards.
  const __m128 Y2 = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(Y, w), k.strength), w);
  const __m128 Cb = _mm_load_ps(cb), Cr = _mm_load_ps(cr);
  auto times = [](float c, __m128 v) { return _mm_mul_ps(_mm_set1_ps(c), v); };
  __m128 channel;
  if constexpr (Channel == LumaChannel::Red)
    channel = _mm_add_ps(Y2, times(1.402f, Cr));
  else if constexpr (Channel == LumaChannel::Green)
    channel = _mm_sub_ps(_mm_sub_ps(Y2, times(0.34414f, Cb)), times(0.71414f, Cr));
  else
    channel = _mm_add_ps(Y2, times(1.772f, Cb));
  const __m128 curve = fourClampedToUnit(fourClampedToUnit(channel));
  const __m128 result =
      _mm_add_ps(_mm_mul_ps(_mm_load_ps(source), k.keep), _mm_mul_ps(curve, k.amount));
  fourChannelBytes(result, out);
}

// ycbcrInput<35> over a piece whose ir, ig, ib hold the contrasted source: each bell's
// arithmetic four pixels at a time, its exponential one by one.
template <int32_t Piece> void fourBellInputs(float* ir, float* ig, float* ib, int32_t n) {
  alignas(16) float dr[Piece], dg[Piece];
  const __m128 one = _mm_set1_ps(1.0f);
  for (int32_t i = 0; i < Piece; i += 4) {
    const __m128 r = _mm_load_ps(ir + i), g = _mm_load_ps(ig + i), b = _mm_load_ps(ib + i);
    // towardsMean(c, 0.25, 0.75)
    const __m128 m = _mm_mul_ps(
        _mm_mul_ps(_mm_add_ps(_mm_add_ps(r, g), b), _mm_set1_ps(1.0f / 3.0f)), _mm_set1_ps(0.75f));
    const __m128 keep = _mm_set1_ps(0.25f);
    const __m128 tr = _mm_add_ps(_mm_mul_ps(keep, r), m);
    const __m128 tg = _mm_add_ps(_mm_mul_ps(keep, g), m);
    const __m128 tb = _mm_add_ps(_mm_mul_ps(keep, b), m);
    // Red and green follow exp(-d) × (1 - d), where d is the squared distance from 1. A value of 1
    // gives 1, and a value of 0.5 gives d = 0.25 and about 0.584.
    const __m128 er = _mm_sub_ps(tr, one), eg = _mm_sub_ps(tg, one);
    _mm_store_ps(dr + i, _mm_mul_ps(er, er));
    _mm_store_ps(dg + i, _mm_mul_ps(eg, eg));
    _mm_store_ps(ib + i, _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.35f), tb), _mm_set1_ps(0.39f)));
  }
  // The exponentials run over the first n entries only. Entries after them are set to 0 here and
  // stay 0 through the final multiplication, so the padding of a short piece holds defined values.
  for (int32_t i = 0; i < Piece; ++i) {
    ir[i] = i < n ? -1.0f * dr[i] : 0.0f;
    ig[i] = i < n ? -1.0f * dg[i] : 0.0f;
  }
  float_math_lanes::exponentials(ir, ir, size_t(n));
  float_math_lanes::exponentials(ig, ig, size_t(n));
  for (int32_t i = 0; i < Piece; i += 4) {
    const __m128 r = _mm_load_ps(dr + i), g = _mm_load_ps(dg + i);
    _mm_store_ps(ir + i, _mm_mul_ps(_mm_load_ps(ir + i), _mm_sub_ps(one, r)));
    _mm_store_ps(ig + i, _mm_mul_ps(_mm_load_ps(ig + i), _mm_sub_ps(one, g)));
  }
}

// Four result words from the source words and the channel bytes at i of each channel row:
// the alpha/skip byte and the colour, or 0 where that byte is 0.
template <size_t Piece>
__m128i fourResultWords(__m128i source, const uint8_t (&bytes)[3][Piece], int32_t i) {
  auto widened = [&](int c) {
    int32_t packed;
    std::memcpy(&packed, bytes[c] + i, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(packed), zero), zero);
  };
  const __m128i alpha = _mm_and_si128(source, _mm_set1_epi32(0xff));
  const __m128i rgb =
      _mm_or_si128(_mm_or_si128(_mm_slli_epi32(widened(0), 8), _mm_slli_epi32(widened(1), 16)),
                   _mm_slli_epi32(widened(2), 24));
  // Where the alpha/skip byte is 0 the whole word is cleared, colour included, which matches what
  // storeAlpha does for single pixels.
  const __m128i transparent = _mm_cmpeq_epi32(alpha, _mm_setzero_si128());
  return _mm_andnot_si128(transparent, _mm_or_si128(alpha, rgb));
}

} // namespace

namespace {

// towardsMean of four colours.
ColourLanes fourTowardsMean(const ColourLanes& c, float keep, float meanWeight) {
  // The weighted mean is shared by the three channels. With keep 0.25 and mean weight 0.75, the
  // colour 0.9, 0.3, 0.3 has mean 0.5 and becomes 0.6, 0.45, 0.45. Weights that add up to 1 leave
  // a grey as it is, apart from rounding.
  const __m128 m =
      _mm_mul_ps(_mm_mul_ps(_mm_add_ps(_mm_add_ps(c.r, c.g), c.b), _mm_set1_ps(1.0f / 3.0f)),
                 _mm_set1_ps(meanWeight));
  const __m128 k = _mm_set1_ps(keep);
  return {_mm_add_ps(_mm_mul_ps(k, c.r), m), _mm_add_ps(_mm_mul_ps(k, c.g), m),
          _mm_add_ps(_mm_mul_ps(k, c.b), m)};
}

// The per-channel stages of four pixel words, as the tables hold them by source byte.
ColourLanes fourStages(__m128i words, const std::array<std::array<float, 256>, 3>& stage) {
  // SSE2 cannot look up a table by lane, so the words are written out and each byte is indexed
  // separately. The shift starts at 8 because the lowest byte is alpha/skip.
  alignas(16) uint32_t w[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(w), words);
  auto channel = [&](size_t c) {
    const int shift = 8 * int(c + 1);
    return _mm_setr_ps(stage[c][(w[0] >> shift) & 255], stage[c][(w[1] >> shift) & 255],
                       stage[c][(w[2] >> shift) & 255], stage[c][(w[3] >> shift) & 255]);
  };
  return {channel(0), channel(1), channel(2)};
}

// ycbcrInput<Mode> of four pixels from their contrasted channels and words; for mode 35 the
// contrasted channels themselves, which fourBellInputs then turns into its inputs.
template <int Mode>
ColourLanes fourCurveInputs(const ColourLanes& c, __m128i words,
                            const std::array<std::array<float, 256>, 3>& stage) {
  if constexpr (Mode == 35) {
    return c;
  } else if constexpr (Mode == 36) {
    // Has to stay in step with ycbcrInput, which handles the pixels left over after the last group
    // of four; otherwise the end of a row would look different. Here 0.6, 0.5, 0.4 after the pull
    // towards the mean become 0.55, 0.45, 0.16.
    const ColourLanes t = fourTowardsMean(c, 0.25f, 0.75f);
    return {_mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.5f), t.r), _mm_set1_ps(0.25f)),
            _mm_mul_ps(_mm_set1_ps(0.9f), t.g), _mm_mul_ps(t.b, t.b)};
  } else if constexpr (Mode == 37) {
    return fourTowardsMean(fourStages(words, stage), 0.3f, 0.7f);
  } else { // 29..31
    return fourStages(words, stage);
  }
}

} // namespace

// The luma curves in pieces of a row, one step at a time over the piece: all but the table
// look-ups and the S-curve weights four pixels at a time.
template <int Mode> void PP_ImageFilter::renderLumaCurveRow(const GridRow& row) const {
  // A multiple of four, so that the four-lane loops over a whole piece end exactly at the end of
  // the arrays.
  constexpr int32_t kPiece = 256;
  const float amount = float(m_float_param1);
  const int32_t count = row.count();
  alignas(32) float r[kPiece], g[kPiece], b[kPiece];    // the source
  alignas(32) float ir[kPiece], ig[kPiece], ib[kPiece]; // what the S-curve pushes
  alignas(32) float luma[kPiece], cb[kPiece], cr[kPiece], weight[kPiece];
  uint8_t bytes[3][kPiece];
  const __m128 q = _mm_set1_ps(float(m_float_param2) + 0.5f); // as m_contrasted was made
  for (int32_t first = 0; first < count; first += kPiece) {
    const int32_t n = std::min(kPiece, count - first);
    // Whole quads of the piece: the source, contrasted and curve input channels four at a
    // time (the bells' exponentials follow).
    const int32_t quads = n / 4 * 4;
    for (int32_t i = 0; i < quads; i += 4) {
      const __m128i words =
          colourlanes::loadWords(row.source + size_t(first + i) * row.sourceStep, row.sourceStep);
      const ColourLanes c = colourlanes::coloursOf(words);
      _mm_store_ps(r + i, c.r), _mm_store_ps(g + i, c.g), _mm_store_ps(b + i, c.b);
      const ColourLanes contrasted = {fourClampedToUnit(contrastAroundMidGrey4(c.r, q)),
                                      fourClampedToUnit(contrastAroundMidGrey4(c.g, q)),
                                      fourClampedToUnit(contrastAroundMidGrey4(c.b, q))};
      const ColourLanes in = fourCurveInputs<Mode>(contrasted, words, m_toneStage);
      _mm_store_ps(ir + i, in.r), _mm_store_ps(ig + i, in.g), _mm_store_ps(ib + i, in.b);
    }
    // Besides the leftover pixels this clears the rest of the arrays, because the following steps
    // work on the full piece and would otherwise read uninitialised floats.
    for (int32_t i = quads; i < kPiece; ++i) {
      if (i >= n) {
        r[i] = g[i] = b[i] = ir[i] = ig[i] = ib[i] = 0.0f;
        continue;
      }
      const uint8_t* s = row.source + size_t(first + i) * row.sourceStep;
      r[i] = sourceChannel(s[1]), g[i] = sourceChannel(s[2]), b[i] = sourceChannel(s[3]);
      const pixel_t c = {m_contrasted[s[1]], m_contrasted[s[2]], m_contrasted[s[3]]};
      if constexpr (Mode == 35) {
        ir[i] = c.r, ig[i] = c.g, ib[i] = c.b; // the bells follow, four at a time
      } else {
        const pixel_t stage = {m_toneStage[0][s[1]], m_toneStage[1][s[2]], m_toneStage[2][s[3]]};
        const pixel_t in = ycbcrInput<Mode>(stage, c);
        ir[i] = in.r, ig[i] = in.g, ib[i] = in.b;
      }
    }
    if constexpr (Mode == 35) fourBellInputs<kPiece>(ir, ig, ib, n);
    for (int32_t i = 0; i < kPiece; i += 4)
      fourLumasAndChromas(ir + i, ig + i, ib + i, luma + i, cb + i, cr + i);
    // Weights are computed for real pixels only, and the padding is zeroed afterwards for the same
    // reason as the inputs.
    sCurveWeights(luma, weight, size_t(n));
    for (int32_t i = n; i < kPiece; ++i)
      weight[i] = 0.0f;
    const FourCurveConstants k = FourCurveConstants::of(ycbcrStrength<Mode>, amount);
    for (int32_t i = 0; i < kPiece; i += 4) {
      fourCurvedBytes<LumaChannel::Red>(k, luma + i, weight + i, cb + i, cr + i, r + i,
                                        bytes[0] + i);
      fourCurvedBytes<LumaChannel::Green>(k, luma + i, weight + i, cb + i, cr + i, g + i,
                                          bytes[1] + i);
      fourCurvedBytes<LumaChannel::Blue>(k, luma + i, weight + i, cb + i, cr + i, b + i,
                                         bytes[2] + i);
    }
    int32_t i = 0;
    // The padded results are dropped here: groups are stored only while all four pixels lie in the
    // row, and the rest go one by one so that nothing is written past its end.
    for (; i + 4 <= n; i += 4) {
      const uint8_t* s = row.source + size_t(first + i) * row.sourceStep;
      uint8_t* t = row.target + size_t(first + i) * row.targetStep;
      colourlanes::storeWords(t, row.targetStep,
                              fourResultWords(colourlanes::loadWords(s, row.sourceStep), bytes, i));
    }
    for (; i < n; ++i) {
      const uint8_t* s = row.source + size_t(first + i) * row.sourceStep;
      uint8_t* t = row.target + size_t(first + i) * row.targetStep;
      if (!storeAlpha(t, s[0])) continue;
      t[1] = bytes[0][i], t[2] = bytes[1][i], t[3] = bytes[2][i];
    }
  }
}

namespace {

// crossMix of four colours.
ColourLanes fourCrossMixes(const ColourLanes& c) {
  auto times = [](float k, __m128 v) { return _mm_mul_ps(_mm_set1_ps(k), v); };
  // The red weights add up to 1, the green ones to 0.96 and the blue ones to -0.76, so greys do
  // not stay grey: 0.5 gives 0.5, 0.48 and, after clamping -0.38, 0.
  return {fourClampedToUnit(
              _mm_sub_ps(_mm_add_ps(times(0.52f, c.r), times(1.24f, c.g)), times(0.76f, c.b))),
          fourClampedToUnit(
              _mm_add_ps(_mm_sub_ps(times(1.46f, c.g), times(0.52f, c.r)), times(0.02f, c.b))),
          fourClampedToUnit(
              _mm_sub_ps(_mm_sub_ps(times(1.4f, c.g), times(1.52f, c.r)), times(0.64f, c.b)))};
}

// One channel of blend_overlay for two of the four lanes, in double as it works.
__m128d twoOverlays(__m128d a, __m128d b) {
  const __m128d one = _mm_set1_pd(1.0), two = _mm_set1_pd(2.0);
  const __m128d dark = _mm_mul_pd(_mm_mul_pd(two, a), b);
  const __m128d light =
      _mm_sub_pd(one, _mm_mul_pd(_mm_mul_pd(two, _mm_sub_pd(one, a)), _mm_sub_pd(one, b)));
  // The first argument selects the formula, so the order of arguments matters. With b 0.6, an a of
  // 0.25 gives 2 × 0.25 × 0.6 = 0.3 and an a of 0.75 gives 1 - 2 × 0.25 × 0.4 = 0.8; at a = 0.5
  // both formulas give b.
  const __m128d below = _mm_cmplt_pd(a, _mm_set1_pd(0.5));
  return _mm_or_pd(_mm_and_pd(below, dark), _mm_andnot_pd(below, light));
}

__m128 fourOverlays(__m128 a, __m128 b) {
  // Widening to double takes just the lower two lanes, so the upper pair is moved down for a
  // second call and the two halves are joined again at the end.
  const __m128 low = _mm_cvtpd_ps(twoOverlays(_mm_cvtps_pd(a), _mm_cvtps_pd(b)));
  const __m128 high = _mm_cvtpd_ps(
      twoOverlays(_mm_cvtps_pd(_mm_movehl_ps(a, a)), _mm_cvtps_pd(_mm_movehl_ps(b, b))));
  return _mm_movelh_ps(low, high);
}

// toneResult of four lanes.
__m128 fourToneResults(const FourCurveConstants& k, __m128 source, __m128 curve) {
  return _mm_add_ps(_mm_mul_ps(source, k.keep), _mm_mul_ps(fourClampedToUnit(curve), k.amount));
}

} // namespace

// Modes 38 and 39 four pixels at a time: the contrasted source overlaid with its cross mix
// or the other way round, moved Amount of the way from the source.
template <int Mode> void PP_ImageFilter::renderCrossMixRow(const GridRow& row) const {
  const __m128 q = _mm_set1_ps(float(m_float_param2) + 0.5f); // as m_contrasted was made
  // The strength of 0 is a filler: this path has no luma push and uses amount and keep alone.
  const FourCurveConstants k = FourCurveConstants::of(0.0f, float(m_float_param1));
  renderColourLanesRow(row, [&](const ColourLanes& source, int32_t) {
    const ColourLanes c = {fourClampedToUnit(contrastAroundMidGrey4(source.r, q)),
                           fourClampedToUnit(contrastAroundMidGrey4(source.g, q)),
                           fourClampedToUnit(contrastAroundMidGrey4(source.b, q))};
    const ColourLanes mix = fourCrossMixes(c);
    // fourOverlays lets its first argument pick the dark or light formula, so mode 38 decides by
    // the contrasted source and mode 39 by the cross mix.
    const ColourLanes& over = Mode == 38 ? c : mix;
    const ColourLanes& under = Mode == 38 ? mix : c;
    return ColourLanes{fourToneResults(k, source.r, fourOverlays(over.r, under.r)),
                       fourToneResults(k, source.g, fourOverlays(over.g, under.g)),
                       fourToneResults(k, source.b, fourOverlays(over.b, under.b))};
  });
}
