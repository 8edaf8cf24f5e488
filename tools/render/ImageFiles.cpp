#include "ImageFiles.h"

#include "platform/imageio/AlphaFlattener.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/RowArrival.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <thread>

namespace {

bool isSameFile(const std::string& first, const std::string& second) {
  std::error_code error;
  return !first.empty() && std::filesystem::equivalent(first, second, error) && !error;
}

} // namespace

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
  auto opened = openPhoto(path);
  if (auto* failure = std::get_if<Failure>(&opened)) return *failure;
  if (auto failure = finishReading(std::get<OpenedPhoto>(opened))) return *failure;
  return std::move(std::get<OpenedPhoto>(opened).photo);
}

std::variant<OpenedPhoto, Failure> ImageFiles::openPhoto(const std::string& path) {
  foundation::Error error;
  std::shared_ptr<imageio::ImageSource> source = imageio::ImageSource::createWithPath(path, &error);
  if (!source) return Failure{kExitUnreadableInput, "cannot read " + path + ": " + error.message};
  // In the engine's working layout where the file allows: the render takes the pixels over.
  constexpr graphics::PixelLayout kWorking = graphics::PixelLayout::XRGB8;
  imageio::PendingImage pending = source->pendingUprightImageAtIndex(0, kWorking);
  graphics::ImageRef image =
      pending.image ? pending.image : source->uprightImageAtIndex(0, kWorking, &error);
  if (!image) return Failure{kExitUnreadableInput, "cannot read " + path + ": " + error.message};
  foundation::Value properties = source->propertiesAtIndex(0);
  // The pixels are upright now: no orientation may travel to the output.
  properties.remove("Orientation");
  if (foundation::Value* tiff = properties.get("{TIFF}"); tiff && tiff->isDictionary())
    tiff->remove("Orientation");
  // A pending picture is opaque and upright already: nothing reads its pixels before they come.
  if (!pending.image) image = imageio::AlphaFlattener::ontoWhite(image);
  LoadedPhoto photo{image, std::move(properties), source->type()};
  return OpenedPhoto{path, std::move(photo), std::move(source), std::move(pending)};
}

std::optional<Failure> ImageFiles::finishReading(OpenedPhoto& opened) {
  if (!opened.pending.decode) return std::nullopt;
  foundation::Error error;
  const bool decoded = opened.pending.decode(&error);
  opened.pending = {};
  if (decoded) return std::nullopt;
  opened.photo.image.reset();
  return Failure{kExitUnreadableInput, "cannot read " + opened.path + ": " + error.message};
}

std::optional<Failure> ImageFiles::writeWhileReading(OpenedPhoto opened, const std::string& path,
                                                     const std::string& type,
                                                     const std::function<void(int y)>& finishRow) {
  if (!opened.pending.decode)
    return write(path, type, std::move(opened.photo.image), opened.photo.properties, opened.path);
  std::optional<Failure> readFailure;
  std::thread decoder([&opened, &readFailure] { readFailure = finishReading(opened); });
  auto ready = [arrival = opened.pending.arrival, &finishRow](int y) {
    if (!arrival->waitFor(y + 1)) return false;
    if (finishRow) finishRow(y);
    return true;
  };
  // The decode holds the image too, but only to write into it.
  std::optional<Failure> writeFailure =
      write(path, type, std::move(opened.photo.image), opened.photo.properties, opened.path, ready,
            true, opened.pending.decodesOnOneThread);
  decoder.join();
  return readFailure ? readFailure : writeFailure;
}

std::optional<Failure>
ImageFiles::write(const std::string& path, const std::string& type, graphics::ImageRef image,
                  const foundation::Value& properties, const std::string& sourcePath,
                  imageio::RowReady pendingRows, bool readsOnce, bool pendingFromOneThread) {
  // Where the caller moved its only reference in, the pixels serve this file alone.
  const bool readOnce = readsOnce || image.use_count() == 1;
  // These describe the source's bitmap, not the rendered one.
  foundation::Value kept = properties.isDictionary() ? properties : foundation::Value();
  for (const char* key : {"PixelWidth", "PixelHeight", "Depth", "HasAlpha"})
    kept.remove(key);

  foundation::Error error;
  std::unique_ptr<imageio::ImageDestination> destination =
      imageio::ImageDestination::createWithPath(path, type, &error);
  if (destination) {
    destination->addImage(std::move(image), kept);
    destination->setPendingRows(std::move(pendingRows), pendingFromOneThread);
    destination->setImageReadOnce(readOnce);
    destination->setKeepsFileForm(isSameFile(sourcePath, path));
    if (destination->finalize(&error)) return std::nullopt;
  }
  return Failure{kExitCannotWrite, "cannot write " + path + ": " + error.message};
}
