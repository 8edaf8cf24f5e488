#pragma once

#include "effects/SuperFilterPlane.h"
#include "effects/SuperFilterSource.h"
#include "engine/PostProcess.h"
#include "kernels/GaussianBlur.h"
#include "kernels/Texture.h"
#include "platform/foundation/NotificationCenter.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

// The adjustments effect behind the adjustments panel: noise reduction, levels, colour
// temperature, saturation, hue, exposure, brightness, contrast, shadows, highlights,
// sharpening and channel gamma, each driven by one of 20 parameters (params(), addressed
// by position). Stages whose controls stand at their defaults are skipped, so at the
// defaults the effect returns its input unchanged.
//
// Not a catalogue entry: its user (the main window, or the command-line renderer) owns
// one instance, constructs it, sends init(number of catalogue entries), sets values
// through params() and sends clearCashes() when a new photo is loaded.
//
// Whole-image stages (denoised copy, high-pass, shadow and highlight masks) are built in
// prepare_for_process and kept for later runs; each remembers the working image (size
// and content) and the radius or strength it was built for and is rebuilt on any
// change. A long denoise reports progress and stops when the run's thread is cancelled.
class PP_SuperFilter : public PostProcess {
public:
  static constexpr int kParameterCount = 20;
  // Positions in params().
  enum Position : int {
    kRed = 0,
    kGreen = 1,
    kBlue = 2,
    kContrast = 3,
    kSaturation = 4,
    kHue = 5,
    kColorTemperature = 6,
    kShadowAmount = 7,
    kShadowTonalWidth = 8,
    kHighlightAmount = 9,
    kHighlightTonalWidth = 10,
    kHistogramLowBound = 11,
    kHistogramHighBound = 12,
    kBrightness = 13,
    kSharpenAmount = 14,
    kSharpenRadius = 15,
    kNoiseAmount = 16,
    kNoiseRadius = 17,
    kExposure = 18,
    kHistogramGamma = 19,
  };
  // Posted by the main window around a cancel: the first suppresses the denoised copy of
  // the run being cancelled, the second ends that.
  static constexpr const char* kProcessingCanceledNotification = "processingAreCanceled";
  static constexpr const char* kCancelingFinishedNotification = "processingCancelingAreFinished";

  PP_SuperFilter();
  ~PP_SuperFilter() override;

  std::string get_name() const override;      // "Super Filter"
  std::string get_categorie() const override; // "Super"
  // "Gamma" 0.1 .. 1.9 and "Brightness" 0.3 .. 2.0, both default 1; no stage reads them.
  PostProcessParameter* param_1() override;
  PostProcessParameter* param_2() override;

  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  void process_ended() override;
  bool isOrderIndependent() const override { return true; }

  // Drops the high-pass image and the tone masks (the photo changed). Waits for a run in
  // progress.
  void clearCashes();
  void processingWasCanceled() { canceled = true; }
  void cancelingWasFinished() { canceled = false; }

  // Progress of the denoise: posts the whole percentage when it changes; true while the
  // run's thread is not cancelled (and no cancel is in force).
  bool progress_callback(float fraction);
  // The same as a plain function for the denoiser; `context` is the effect.
  static int progress_callback(float fraction, void* context);

  // Row `radius` of this effect's Gaussian kernel cache.
  const float* gaussianMatrixForRadius(uint64_t radius) {
    return _kernelMatrix.gaussianMatrixForRadius(radius);
  }

  // ---- stages, for pixel (x, y) of the working image ---------------------------------------
  // The denoised colour, or the source colour when there is no denoised copy.
  pixel_t processDenoiseAtY(int y, int x) const;
  pixel_t processHistogramAtY(int y, int x, pixel_t pixel) const;
  pixel_t processExposureAtY(int y, int x, float amount, pixel_t pixel) const;
  pixel_t processShadowsAtY(int y, int x, pixel_t pixel) const;
  pixel_t processHighlightsAtY(int y, int x, pixel_t pixel) const;
  pixel_t processSharpenAtY(int y, int x, pixel_t pixel) const;

  // ---- state of the last prepare_for_process, for tests and tools ---------------------------
  pixel_t rgbMultipliers() const { return m_rgb_mult; }
  const uint8_t* levelsMap() const { return transform_table; }
  float currentValue(int position) const { return currentValues[size_t(position)]; }
  float previousValue(int position) const { return previousValues[size_t(position)]; }
  // Whether the cached stages exist (built for the current or an earlier source).
  bool hasHighPass() const { return mp_highpass.data() != nullptr; }
  bool hasShadowMask() const { return mp_shadows.data() != nullptr; }
  bool hasHighlightMask() const { return mp_highlights.data() != nullptr; }
  bool hasDenoisedCopy() const { return mp_tex_denoise_processed != nullptr; }
  // How many denoises this effect has started (a kept copy saves one).
  int denoiseCount() const { return m_denoiseCount; }

private:
  // Which stages run, from the values read by prepare_for_process.
  struct Stages {
    bool denoise = false;
    bool levels = false;
    bool temperature = false;
    bool saturation = false;
    bool hue = false;
    bool exposure = false;
    bool brightness = false;
    bool contrast = false;
    bool shadows = false;
    bool highlights = false;
    bool sharpen = false;
    bool channelGamma = false;
  };
  struct DenoiseKey {
    int32_t width = 0;
    int32_t height = 0;
    SuperFilterSource source;
    float sigma = 0.0f;
    bool operator==(const DenoiseKey&) const = default;
  };
  class LumaImage;

  void readValues();
  Stages chooseStages() const;
  void prepareColourTemperature();
  void prepareDenoise(const SuperFilterSource& source);
  void prepareHighPass(const SuperFilterSource& source, LumaImage& luma);
  void prepareShadows(const SuperFilterSource& source, LumaImage& luma);
  void prepareHighlights(const SuperFilterSource& source, LumaImage& luma);
  void releaseDenoised();

  std::array<float, kParameterCount> currentValues{};
  std::array<float, kParameterCount> defaultValues{};
  std::array<float, kParameterCount> previousValues{};
  Stages m_stages;
  pixel_t m_rgb_mult{1.0f, 1.0f, 1.0f};
  double m_float_param1 = 1.0;
  uint8_t transform_table[256] = {};
  int m_gamma_column = 255;

  tex_t* mp_tex_denoise = nullptr;           // the texture being denoised
  tex_t* mp_tex_denoise_processed = nullptr; // a finished denoise, for m_denoise_key
  DenoiseKey m_denoise_key;
  SuperFilterPlane mp_highpass;
  SuperFilterPlane mp_shadows;
  SuperFilterPlane mp_highlights;
  GaussianKernelCache _kernelMatrix;

  std::atomic<bool> canceled{false};
  // The last percent this run's denoise reported.
  std::atomic<int> m_lastReportedPercent{-1};
  int m_denoiseCount = 0;
  foundation::ObserverToken m_canceledObserver;
  foundation::ObserverToken m_cancelingFinishedObserver;

protected:
  void renderGridRow(const GridRow& row) override;
};
