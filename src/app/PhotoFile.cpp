/*
 * Turns a file into an upright, opaque picture with the properties to save beside it, and writes
 * such a picture back. Reading decodes the bitmap, strips the orientation from the properties,
 * sets the transparency aside, flattens onto white and then applies the orientation to the pixels.
 * Both directions depend on the same rule: once the pixels are upright, the saved properties must
 * not carry an orientation, or a viewer would turn the photo twice.
 */
#include "app/PhotoFile.h"

#include "kernels/NSImageAdditional.h"
#include "platform/foundation/Bundle.h"
#include "platform/imageio/AlphaFlattener.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"

namespace app {

namespace {

// Answers -1 for a missing or non-numeric entry; the entry is removed in either case.
int takeOrientation(foundation::Value& dictionary) {
  const foundation::Value* entry = dictionary.get("Orientation");
  int orientation = entry && entry->isNumber() ? int(entry->toInteger()) : -1;
  dictionary.remove("Orientation");
  return orientation;
}

std::string softwareName() {
  auto& bundle = foundation::Bundle::mainBundle();
  auto name = bundle.objectForInfoDictionaryKey("CFBundleName");
  auto version = bundle.objectForInfoDictionaryKey("CFBundleShortVersionString");
  // Name and version are used only as a pair; if either is missing, the fixed name stands in
  // without a version.
  if (!name || !version) return "Lumiscope";
  return *name + " " + *version;
}

} // namespace

std::optional<PhotoFile> PhotoFile::read(const std::string& path, foundation::Error* error,
                                         bool fullSize) {
  auto source = imageio::ImageSource::createWithPath(path, error);
  if (!source) return std::nullopt;
  graphics::ImageRef bitmap =
      fullSize ? source->fullSizeImageAtIndex(0, error) : source->imageAtIndex(0, error);
  if (!bitmap) return std::nullopt;
  int orientation = -1;
  foundation::Value properties = propertiesForSaving(source->propertiesAtIndex(0), &orientation);
  // Must come before the flattening below, which replaces the bitmap with one that no longer has
  // its transparency. The orientation goes along because this bitmap is not upright yet.
  std::optional<TransparencyPlane> transparency = TransparencyPlane::of(bitmap, orientation);
  bitmap = imageio::AlphaFlattener::ontoWhite(bitmap);

  auto image = std::make_shared<graphics::NSImage>();
  if (!NSImageAdditional::initWithCGImageOrientation(*image, bitmap, orientation)) {
    if (error) *error = foundation::Error{"ImageIOErrorDomain", 1, "cannot turn the photo upright"};
    return std::nullopt;
  }
  // The size is taken from the pixels of the upright picture, so one unit of size is one pixel.
  if (!image->representations().empty()) {
    const auto& first = image->representations().front();
    image->setSize({double(first->width()), double(first->height())});
  }
  return PhotoFile{std::move(image), std::move(properties), source->type(),
                   std::move(transparency)};
}

graphics::Size PhotoFile::uprightPixelSize(const foundation::Value& properties) {
  const foundation::Value* w = properties.get("PixelWidth");
  const foundation::Value* h = properties.get("PixelHeight");
  double width = w ? w->toDouble() : 0;
  double height = h ? h->toDouble() : 0;
  const foundation::Value* tiff = properties.get("{TIFF}");
  // The TIFF entry wins over the top-level one, the same preference propertiesForSaving has.
  const foundation::Value* orientation =
      tiff && tiff->get("Orientation") ? tiff->get("Orientation") : properties.get("Orientation");
  // Orientations 5 to 8 include a quarter turn: 4000 by 3000 with orientation 6 gives 3000 by
  // 4000.
  if (orientation && orientation->toInteger() > 4) std::swap(width, height);
  return {width, height};
}

foundation::Value PhotoFile::propertiesForSaving(foundation::Value properties, int* orientation) {
  if (!properties.isDictionary()) properties = foundation::Dictionary{};
  int found = takeOrientation(properties);
  properties.remove("Depth");
  properties.remove("HasAlpha");
  foundation::Value& tiff = properties["{TIFF}"];
  if (!tiff.isDictionary()) tiff = foundation::Dictionary{};
  // Both places are cleared, and the TIFF value replaces the first: 1 at the top level and 6 under
  // TIFF gives 6.
  if (tiff.contains("Orientation")) found = takeOrientation(tiff);
  tiff["Software"] = softwareName();
  if (orientation) *orientation = found;
  return properties;
}

bool PhotoFile::write(const std::string& path, const std::string& type,
                      const graphics::NSImage& image, const foundation::Value& properties,
                      foundation::Error* error, std::string* notice, PhotoWriter::Road road) {
  if (image.representations().empty()) {
    if (error) *error = foundation::Error{"ImageIOErrorDomain", 1, "there is no picture to write"};
    return false;
  }
  PhotoWriter writer(road, path, type);
  if (!writer.write(image.representations().front(), properties, error)) return false;
  // The notice is filled only after a successful write; on failure the caller's string stays as it
  // was.
  if (notice) *notice = writer.notice();
  return true;
}

std::string PhotoFile::handBackType(const std::string& type) {
  if (type.empty() || imageio::isRawType(type) || !imageio::isWritableType(type))
    return imageio::kTypeTIFF;
  return type;
}

} // namespace app
