/*
 * Merges what a codec read with the file's parsed metadata into one property value. Working copies
 * of the tag dictionaries are overlaid first; orientation and resolution are then settled from the
 * codec's values with the merged TIFF tags as fallback, and the results are stored along with the
 * dictionaries that are not empty. Orientation must be settled before the TIFF dictionary is
 * stored, because that step also corrects or removes the tag in it.
 */
#include "platform/imageio/PropertyBuilder.h"

#include "platform/imageio/ColorManager.h"
#include "platform/imageio/ImageSource.h"

#include <cmath>

namespace imageio {
namespace {

using foundation::Dictionary;
using foundation::Value;

const char* colorModelName(ColorModel model) {
  switch (model) {
  case ColorModel::Gray:
    return "Gray";
  case ColorModel::CMYK:
    return "CMYK";
  case ColorModel::RGB:
    break;
  }
  return "RGB";
}

// Keys in `over` win and keys found only in `base` stay. A nested value is replaced whole, not
// merged.
void overlay(Dictionary& base, const Dictionary& over) {
  for (const auto& [key, value] : over)
    base[key] = value;
}

// Resolution from the {TIFF} tags: unit 2 inches (the default), 3 centimetres.
double dpiFromTiff(const Dictionary& tiff, const char* key) {
  auto found = tiff.find(key);
  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  if (found == tiff.end() || !(found->second.toDouble() > 0)) return 0;
  auto unit = tiff.find("ResolutionUnit");
  const int64_t u = unit == tiff.end() ? 2 : unit->second.toInteger();
  // 118.11 dots per centimetre × 2.54 gives 300 dpi. A unit other than 2 or 3 yields 0, which the
  // caller treats as no resolution.
  if (u == 3) return found->second.toDouble() * 2.54;
  return u == 2 ? found->second.toDouble() : 0;
}

} // namespace

Value PropertyBuilder::build(const ImageInfo& info, const FileMetadata* metadata) {
  Dictionary tiff = info.tiff;
  Dictionary exif = info.exif;
  Dictionary gps, iptc;
  if (metadata) {
    overlay(tiff, metadata->tiff);
    overlay(exif, metadata->exif);
    gps = metadata->gps;
    iptc = metadata->iptc;
  }

  Value properties;
  properties["PixelWidth"] = info.width;
  properties["PixelHeight"] = info.height;
  properties["Depth"] = info.depth;
  properties["HasAlpha"] = info.hasAlpha;
  properties["ColorModel"] = colorModelName(info.model);

  // 0 stands for "not given", and only then is the tag consulted. A codec value outside 1 to 8
  // does not fall back to the tag: the property is left out and the tag erased, so the two never
  // disagree.
  int64_t orientation = info.orientation ? *info.orientation : 0;
  if (!orientation && tiff.count("Orientation")) orientation = tiff["Orientation"].toInteger();
  if (orientation >= 1 && orientation <= 8) {
    properties["Orientation"] = orientation;
    tiff["Orientation"] = orientation;
  } else {
    tiff.erase("Orientation");
  }

  // Less than a dot per inch is a placeholder some writers store (a fixed-point 0 or 1),
  // not a resolution anyone printed at.
  auto usable = [](double w, double h) { return w >= 1 && h >= 1 && std::isfinite(w * h); };
  double dpiWidth = info.dpiWidth, dpiHeight = info.dpiHeight;
  // Both axes are replaced together, so a codec value is never paired with one from the tags. Tags
  // giving 300 and 0 fail the next test as well and end as 72 by 72.
  if (!usable(dpiWidth, dpiHeight)) {
    dpiWidth = dpiFromTiff(tiff, "XResolution");
    dpiHeight = dpiFromTiff(tiff, "YResolution");
  }
  if (!usable(dpiWidth, dpiHeight)) dpiWidth = dpiHeight = 72;
  properties["DPIWidth"] = dpiWidth;
  properties["DPIHeight"] = dpiHeight;

  if (!info.iccProfile.empty()) {
    const std::string name = ColorManager::profileDescription(info.iccProfile);
    if (!name.empty()) properties["ProfileName"] = name;
  }
  if (!tiff.empty()) properties["{TIFF}"] = tiff;
  if (!exif.empty()) properties["{Exif}"] = exif;
  if (!gps.empty()) properties["{GPS}"] = gps;
  if (!iptc.empty()) properties["{IPTC}"] = iptc;
  for (const auto& [name, dictionary] : info.formatDictionaries)
    properties[name] = dictionary;
  // Comes before the ICC entry below, which is added inside this same value; assigning the blocks
  // afterwards would overwrite it.
  if (metadata && metadata->sourceBlocks.isDictionary() && metadata->sourceBlocks.size() > 0)
    properties[kImagePropertySourceMetadata] = metadata->sourceBlocks;
  // The profile the pixels were brought into sRGB from, for hand-offs that return them.
  if (!ColorManager::keepsRGB(info.iccProfile))
    properties[kImagePropertySourceMetadata]["ICC"] = info.iccProfile;
  return properties;
}

} // namespace imageio
