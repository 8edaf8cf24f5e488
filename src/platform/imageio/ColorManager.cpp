/*
 * Converts pixels between colour spaces with lcms2 and supplies the profiles that go with them.
 * For decoding, convertToSRGB first tries the embedded profile and falls back to an ink formula
 * for CMYK; both paths build a second picture and move it over the first when it is complete. For
 * encoding, fromSRGBRows returns a function that converts rows in place. Profiles are opened
 * through openProfile and held by ProfileHandle, while the transforms made from them outlive the
 * handles.
 */
#include "platform/imageio/ColorManager.h"

#include "platform/imageio/StraightPixels.h"

#include <lcms2.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace imageio {
namespace {

// The handler is global to lcms's default context, so it is set once. With messages dropped,
// failures show up just as null or zero results, which callers have to check.
void silenceLittleCms() {
  static std::once_flag once;
  std::call_once(once,
                 [] { cmsSetLogErrorHandler([](cmsContext, cmsUInt32Number, const char*) {}); });
}

// Closes the profile at the end of the scope; a null profile is allowed. lcms transforms do not
// need their profiles once created, so a handle may go before the transform does.
struct ProfileHandle {
  cmsHPROFILE profile = nullptr;
  explicit ProfileHandle(cmsHPROFILE p) : profile(p) {}
  ~ProfileHandle() {
    if (profile) cmsCloseProfile(profile);
  }
  ProfileHandle(const ProfileHandle&) = delete;
  ProfileHandle& operator=(const ProfileHandle&) = delete;
};

cmsHPROFILE openProfile(const foundation::Data& icc) {
  silenceLittleCms();
  if (icc.size() < 132) return nullptr; // header plus tag count
  return cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
}

// The colour space a profile must have to be applied to pixels of this model. A mismatch, such as
// an RGB profile in a grey picture, would make lcms read the wrong number of channels.
cmsColorSpaceSignature expectedSpace(ColorModel model) {
  switch (model) {
  case ColorModel::Gray:
    return cmsSigGrayData;
  case ColorModel::CMYK:
    return cmsSigCmykData;
  case ColorModel::RGB:
    break;
  }
  return cmsSigRgbData;
}

cmsUInt32Number inputFormat(const DecodedImage& image) {
  const bool wide = image.bitsPerSample == 16;
  switch (image.model) {
  case ColorModel::Gray:
    if (image.hasAlpha) return wide ? TYPE_GRAYA_16 : TYPE_GRAYA_8;
    return wide ? TYPE_GRAY_16 : TYPE_GRAY_8;
  case ColorModel::CMYK: {
    // lcms has no named CMYK-with-alpha formats: the alpha is one extra channel.
    const cmsUInt32Number alpha = image.hasAlpha ? EXTRA_SH(1) : 0;
    // The _REV formats make lcms undo the inversion as it reads, so no separate pass over the
    // samples is needed.
    if (image.cmykInverted) return (wide ? TYPE_CMYK_16_REV : TYPE_CMYK_8_REV) | alpha;
    return (wide ? TYPE_CMYK_16 : TYPE_CMYK_8) | alpha;
  }
  case ColorModel::RGB:
    break;
  }
  if (image.hasAlpha) return wide ? TYPE_RGBA_16 : TYPE_RGBA_8;
  return wide ? TYPE_RGB_16 : TYPE_RGB_8;
}

// Must describe the same layout as the result picture in transformWithProfile: RGB with the
// source's depth and alpha.
cmsUInt32Number outputFormat(const DecodedImage& image) {
  const bool wide = image.bitsPerSample == 16;
  if (image.hasAlpha) return wide ? TYPE_RGBA_16 : TYPE_RGBA_8;
  return wide ? TYPE_RGB_16 : TYPE_RGB_8;
}

// The sRGB profiles in the wild describe the space we convert to; running them
// through lcms would only add rounding to lossless round trips.
bool describesSRGB(const std::string& description) {
  // A search limited to position 0 is a prefix test: "sRGB IEC61966-2.1" matches, "My sRGB" does
  // not.
  return description.rfind("sRGB", 0) == 0;
}

// Takes ownership of the profile and closes it on each path; null gives empty bytes. The first
// save has no buffer and just reports the size, the second fills the bytes.
foundation::Data savedProfile(cmsHPROFILE profile) {
  foundation::Data bytes;
  cmsUInt32Number size = 0;
  if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  }
  if (profile) cmsCloseProfile(profile);
  return bytes;
}

// Type 4 is (aX + b)^g from X = d upwards and cX below, with the parameters in the order g, a, b,
// c, d. Both pieces give about 0.00313 at X = 0.04045, so the curve has no step. The caller frees
// it.
cmsToneCurve* sRGBToneCurve() {
  const cmsFloat64Number parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, parameters);
}

} // namespace

// Sends pure red, green and blue through the profile and looks for a component outside sRGB's
// range. Unreadable, non-RGB and sRGB profiles answer false before any transform is made.
bool ColorManager::isWiderThanSRGB(const foundation::Data& iccProfile) {
  ProfileHandle source(openProfile(iccProfile));
  if (!source.profile || cmsGetColorSpace(source.profile) != cmsSigRgbData ||
      describesSRGB(profileDescription(iccProfile)))
    return false;
  ProfileHandle srgb(cmsCreate_sRGBProfile());
  // Floating-point transforms are unbounded: a primary outside sRGB comes out below 0
  // or above 1 instead of clipped.
  cmsHTRANSFORM transform = cmsCreateTransform(source.profile, TYPE_RGB_DBL, srgb.profile,
                                               TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  if (!transform) return false;
  const double primaries[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double converted[3][3] = {};
  cmsDoTransform(transform, primaries, converted, 3);
  cmsDeleteTransform(transform);
  // Leaves room for rounding and small differences in primaries: 1.01 still counts as inside sRGB,
  // while 1.05 or -0.05 counts as wider.
  constexpr double kTolerance = 0.02;
  for (const auto& colour : converted)
    for (double v : colour)
      if (v < -kTolerance || v > 1 + kTolerance) return true;
  return false;
}

const foundation::Data& ColorManager::sRGBProfile() {
  // A function-local static is initialized once even with several threads calling, and the
  // returned reference stays valid until the program exits.
  static const foundation::Data profile = [] {
    silenceLittleCms();
    return savedProfile(cmsCreate_sRGBProfile());
  }();
  return profile;
}

const foundation::Data& ColorManager::grayProfile() {
  static const foundation::Data profile = [] {
    silenceLittleCms();
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsToneCurve* curve = sRGBToneCurve();
    cmsHPROFILE gray = cmsCreateGrayProfile(&white, curve);
    // The profile keeps its own copy of the curve, as it does of the description below, so both
    // are freed here.
    cmsFreeToneCurve(curve);
    if (gray) {
      cmsMLU* description = cmsMLUalloc(nullptr, 1);
      cmsMLUsetASCII(description, "en", "US", "Gray sRGB tone curve");
      cmsWriteTag(gray, cmsSigProfileDescriptionTag, description);
      cmsMLUfree(description);
    }
    return savedProfile(gray);
  }();
  return profile;
}

ColorManager::RowConversion ColorManager::fromSRGBRows(const foundation::Data& iccProfile) {
  ProfileHandle target(openProfile(iccProfile));
  if (!target.profile || cmsGetColorSpace(target.profile) != cmsSigRgbData) return {};
  ProfileHandle srgb(cmsCreate_sRGBProfile());
  // Without the cache one transform serves every encoding thread at once.
  auto transform = [&](cmsUInt32Number format) {
    return std::shared_ptr<void>(cmsCreateTransform(srgb.profile, format, target.profile, format,
                                                    INTENT_PERCEPTUAL,
                                                    cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE),
                                 [](void* t) {
                                   // A shared_ptr made with a deleter calls it for a null pointer
                                   // too, which is what a failed cmsCreateTransform leaves.
                                   if (t) cmsDeleteTransform(t);
                                 });
  };
  // Both depths are prepared now because the depth is known only when a row arrives. Input and
  // output formats are equal in each, which is what lets a row be converted in place.
  std::shared_ptr<void> eight = transform(TYPE_RGBA_8), sixteen = transform(TYPE_RGBA_16);
  if (!eight || !sixteen) return {};
  // The captured pointers keep the transforms alive for as long as any copy of the returned
  // function exists.
  return [eight, sixteen](uint8_t* samples, int width, int bits) {
    cmsDoTransform((bits == 16 ? sixteen : eight).get(), samples, samples, cmsUInt32Number(width));
  };
}

void ColorManager::labToSRGB(const uint16_t* lab, size_t count, int bits, void* rgb) {
  silenceLittleCms();
  // Built on the first call and kept for the life of the process, since setting up a transform
  // costs far more than converting a few pixels.
  static const struct Transforms {
    cmsHTRANSFORM eight = nullptr;
    cmsHTRANSFORM sixteen = nullptr;
    Transforms() {
      cmsHPROFILE labProfile = cmsCreateLab4Profile(nullptr);
      cmsHPROFILE srgb = cmsCreate_sRGBProfile();
      // Eight bits through a fine table rather than the exact formulas, many times faster
      // and within a level; sixteen bits need the formulas (a table strays near white).
      eight = cmsCreateTransform(labProfile, TYPE_Lab_16, srgb, TYPE_RGB_8,
                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_HIGHRESPRECALC);
      sixteen =
          cmsCreateTransform(labProfile, TYPE_Lab_16, srgb, TYPE_RGB_16,
                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
      cmsCloseProfile(labProfile);
      cmsCloseProfile(srgb);
    }
  } transforms;
  cmsHTRANSFORM transform = bits == 16 ? transforms.sixteen : transforms.eight;
  if (!transform) return;
  cmsDoTransform(transform, lab, rgb, cmsUInt32Number(count));
}

std::string ColorManager::profileDescription(const foundation::Data& iccProfile) {
  ProfileHandle handle(openProfile(iccProfile));
  if (!handle.profile) return {};
  // Longer descriptions are cut to fit, which is enough for the prefix test in describesSRGB.
  char text[256] = {0};
  cmsUInt32Number n =
      cmsGetProfileInfoASCII(handle.profile, cmsInfoDescription, "en", "US", text, sizeof text);
  if (n == 0) return {};
  std::string description(text);
  while (!description.empty() && (description.back() == ' ' || description.back() == '\0'))
    description.pop_back();
  return description;
}

// When no profile applies, Gray and RGB samples stay as decoded; CMYK has to become RGB, so it
// takes the formula.
void ColorManager::convertToSRGB(DecodedImage& image) {
  const bool converted = !image.iccProfile.empty() && transformWithProfile(image);
  if (!converted && image.model == ColorModel::CMYK) convertCmykWithoutProfile(image);
}

// Has to agree with the early returns of transformWithProfile for RGB pictures. If a profile is
// accepted there but reported as kept here, a decoder may pack pixels that still need converting.
bool ColorManager::keepsRGB(const foundation::Data& iccProfile) {
  if (iccProfile.empty()) return true;
  ProfileHandle profile(openProfile(iccProfile));
  return !profile.profile || cmsGetColorSpace(profile.profile) != cmsSigRgbData ||
         describesSRGB(profileDescription(iccProfile));
}

// True means the pixels need no further conversion, not that they were changed; false leaves the
// picture as it was.
bool ColorManager::transformWithProfile(DecodedImage& image) {
  ProfileHandle source(openProfile(image.iccProfile));
  if (!source.profile || cmsGetColorSpace(source.profile) != expectedSpace(image.model))
    return false;
  // Limited to RGB, because Gray and CMYK pixels must go through the transform to become RGB
  // whatever the description says.
  if (image.model == ColorModel::RGB && describesSRGB(profileDescription(image.iccProfile)))
    return true;
  ProfileHandle srgb(cmsCreate_sRGBProfile());
  // Without this flag lcms does not write the extra channel, and the alpha of the new picture
  // would stay at its initial zeros.
  const cmsUInt32Number flags = image.hasAlpha ? cmsFLAGS_COPY_ALPHA : 0;
  cmsHTRANSFORM transform = cmsCreateTransform(source.profile, inputFormat(image), srgb.profile,
                                               outputFormat(image), INTENT_PERCEPTUAL, flags);
  if (!transform) return false;

  DecodedImage result;
  result.width = image.width;
  result.height = image.height;
  result.bitsPerSample = image.bitsPerSample;
  result.model = ColorModel::RGB;
  result.hasAlpha = image.hasAlpha;
  // The source profile stays with the converted pixels, so convert a picture once: a second run
  // would apply an RGB profile again.
  result.iccProfile = image.iccProfile;
  if (!result.allocate()) {
    cmsDeleteTransform(transform);
    return false;
  }
  for (int y = 0; y < image.height; ++y)
    cmsDoTransform(transform, image.row(y), result.row(y), cmsUInt32Number(image.width));
  cmsDeleteTransform(transform);
  image = std::move(result);
  return true;
}

void ColorManager::convertCmykWithoutProfile(DecodedImage& image) {
  DecodedImage result;
  result.width = image.width;
  result.height = image.height;
  result.bitsPerSample = image.bitsPerSample;
  result.model = ColorModel::RGB;
  result.hasAlpha = image.hasAlpha;
  if (!result.allocate()) return;
  const int inChannels = image.channels();
  const int outChannels = result.channels();
  const bool wide = image.bitsPerSample == 16;
  const uint32_t maxValue = wide ? 65535 : 255;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* in = image.row(y);
    uint8_t* out = result.row(y);
    for (int x = 0; x < image.width; ++x) {
      // Four inks and an optional alpha; without alpha the fifth stays 0 and is not stored.
      uint32_t s[5] = {0, 0, 0, 0, 0};
      for (int c = 0; c < inChannels; ++c)
        s[c] = wide ? reinterpret_cast<const uint16_t*>(in)[x * inChannels + c]
                    : in[x * inChannels + c];
      // Ink amounts: inverted files store the paper-white complement.
      uint32_t ink[4];
      for (int c = 0; c < 4; ++c)
        ink[c] = image.cmykInverted ? maxValue - s[c] : s[c];
      uint32_t d[4];
      // Scales the light left by each ink by the light left by black, rounding to nearest. In 8
      // bits, ink 51 with black 102 gives (204 × 153 + 127) / 255 = 122. The largest 16-bit case,
      // 65535 × 65535 + 32767 = 4294868992, still fits 32 unsigned bits.
      for (int c = 0; c < 3; ++c)
        d[c] = ((maxValue - ink[c]) * (maxValue - ink[3]) + maxValue / 2) / maxValue;
      d[3] = s[4];
      for (int c = 0; c < outChannels; ++c) {
        if (wide)
          reinterpret_cast<uint16_t*>(out)[x * outChannels + c] = uint16_t(d[c]);
        else
          out[x * outChannels + c] = uint8_t(d[c]);
      }
    }
  }
  image = std::move(result);
}

} // namespace imageio
