#include "ImageFiles.h"

#include "platform/imageio/AlphaFlattener.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

std::optional<std::string> ImageFiles::typeForPath(const std::string& path) {
  static const std::map<std::string, std::string> types = {
      {".jpg", imageio::kTypeJPEG},     {".jpeg", imageio::kTypeJPEG},
      {".png", imageio::kTypePNG},      {".tif", imageio::kTypeTIFF},
      {".tiff", imageio::kTypeTIFF},    {".jp2", imageio::kTypeJPEG2000},
      {".j2k", imageio::kTypeJPEG2000}, {".bmp", imageio::kTypeBMP},
      {".exr", imageio::kTypeOpenEXR},
  };
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  auto it = types.find(extension);
  if (it == types.end()) return std::nullopt;
  return it->second;
}

std::variant<LoadedPhoto, Failure> ImageFiles::read(const std::string& path) {
  foundation::Error error;
  std::unique_ptr<imageio::ImageSource> source = imageio::ImageSource::createWithPath(path, &error);
  graphics::ImageRef image = source ? source->imageAtIndex(0, &error) : nullptr;
  if (!image) return Failure{kExitUnreadableInput, "cannot read " + path + ": " + error.message};
  return LoadedPhoto{image, source->propertiesAtIndex(0), source->type()};
}

std::variant<LoadedPhoto, Failure> ImageFiles::readPhoto(const std::string& path) {
  foundation::Error error;
  std::unique_ptr<imageio::ImageSource> source = imageio::ImageSource::createWithPath(path, &error);
  // In the engine's working layout where the file allows: the render takes the pixels over.
  graphics::ImageRef image =
      source ? source->uprightImageAtIndex(0, graphics::PixelLayout::XRGB8, &error) : nullptr;
  if (!image) return Failure{kExitUnreadableInput, "cannot read " + path + ": " + error.message};
  foundation::Value properties = source->propertiesAtIndex(0);
  // The pixels are upright now: no orientation may travel to the output.
  properties.remove("Orientation");
  if (foundation::Value* tiff = properties.get("{TIFF}"); tiff && tiff->isDictionary())
    tiff->remove("Orientation");
  return LoadedPhoto{imageio::AlphaFlattener::ontoWhite(image), std::move(properties),
                     source->type()};
}

std::optional<Failure> ImageFiles::write(const std::string& path, const std::string& type,
                                         graphics::ImageRef image,
                                         const foundation::Value& properties) {
  // These describe the source's bitmap, not the rendered one.
  foundation::Value kept = properties.isDictionary() ? properties : foundation::Value();
  for (const char* key : {"PixelWidth", "PixelHeight", "Depth", "HasAlpha"})
    kept.remove(key);

  foundation::Error error;
  std::unique_ptr<imageio::ImageDestination> destination =
      imageio::ImageDestination::createWithPath(path, type, &error);
  if (destination) {
    destination->addImage(std::move(image), kept);
    if (destination->finalize(&error)) return std::nullopt;
  }
  return Failure{kExitCannotWrite, "cannot write " + path + ": " + error.message};
}
