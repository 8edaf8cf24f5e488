#include "platform/imageio/ImageDestination.h"

#include "platform/imageio/AtomicFile.h"
#include "platform/imageio/CodecRegistry.h"
#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/MetadataWriter.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <filesystem>
#include <new>

namespace imageio {
namespace {

using foundation::Value;

const Value* tiffValue(const Value& properties, const char* key) {
  const Value* tiff = properties.get("{TIFF}");
  return tiff && tiff->isDictionary() ? tiff->get(key) : nullptr;
}

int bitsFor(const std::string& type, const graphics::Image& image, const Value& properties) {
  if (!CodecRegistry::writesSixteenBits(type)) return 8;
  if (const Value* depth = properties.get("Depth"); depth && depth->isNumber())
    return depth->toInteger() == 16 ? 16 : 8;
  return image.bitsPerComponent() >= 16 ? 16 : 8;
}

void resolutionFrom(const Value& properties, WriteOptions& options) {
  const Value* w = properties.get("DPIWidth");
  const Value* h = properties.get("DPIHeight");
  if (w && h && w->toDouble() > 0 && h->toDouble() > 0) {
    options.dpiWidth = w->toDouble();
    options.dpiHeight = h->toDouble();
    return;
  }
  const Value* x = tiffValue(properties, "XResolution");
  const Value* y = tiffValue(properties, "YResolution");
  const Value* unit = tiffValue(properties, "ResolutionUnit");
  const double scale = unit && unit->toInteger() == 3 ? 2.54 : 1.0;
  if (x && y && x->toDouble() > 0 && y->toDouble() > 0 && (!unit || unit->toInteger() != 1)) {
    options.dpiWidth = x->toDouble() * scale;
    options.dpiHeight = y->toDouble() * scale;
  }
}

WriteOptions optionsFor(const std::string& type, const graphics::Image& image,
                        const Value& properties) {
  WriteOptions options;
  options.bitsPerSample = bitsFor(type, image, properties);
  if (const Value* q = properties.get(kImageDestinationLossyCompressionQuality); q && q->isNumber())
    options.quality = q->toDouble();
  if (const Value* c = tiffValue(properties, "Compression"))
    options.tiffCompression = int(c->toInteger());
  resolutionFrom(properties, options);
  const Value* o = tiffValue(properties, "Orientation");
  if (!o) o = properties.get("Orientation");
  if (o && o->toInteger() >= 1 && o->toInteger() <= 8) options.orientation = int(o->toInteger());
  return options;
}

} // namespace

std::unique_ptr<ImageDestination> ImageDestination::createWithPath(const std::string& path,
                                                                   const std::string& type,
                                                                   foundation::Error* error) {
  if (!isWritableType(type)) {
    setError(error, kImageIOErrorUnsupportedType, "Images cannot be saved as \"" + type + "\".");
    return nullptr;
  }
  namespace fs = std::filesystem;
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  if (target.filename().empty() || !fs::is_directory(folder, ec)) {
    setError(error, kImageIOErrorWriteFailed, "The folder to save in does not exist: " + path);
    return nullptr;
  }
  return std::unique_ptr<ImageDestination>(new ImageDestination(path, type));
}

std::vector<std::string> ImageDestination::copyTypeIdentifiers() {
  return writableTypeIdentifiers();
}

void ImageDestination::addImage(graphics::ImageRef image, const Value& properties) {
  ++imagesAdded_;
  if (imagesAdded_ > 1) return;
  image_ = std::move(image);
  properties_ = properties;
}

bool ImageDestination::finalize(foundation::Error* error) {
  if (finalized_) {
    setError(error, kImageIOErrorInvalidParameter, "The destination was already finalized.");
    return false;
  }
  finalized_ = true;
  if (!image_ || imagesAdded_ != 1) {
    setError(error, kImageIOErrorInvalidParameter,
             imagesAdded_ > 1 ? "The destination holds one image; more were added."
                              : "No image was added to the destination.");
    return false;
  }
  try {
    auto writer = CodecRegistry::writerFor(type_);
    auto file = AtomicFile::create(path_, error);
    if (!writer || !file) return false;
    const WriteOptions options = optionsFor(type_, *image_, properties_);
    if (!writer->write(file->writePath(), *image_, options, error)) return false;
    std::error_code ec;
    if (std::filesystem::file_size(file->writePath(), ec) == 0 || ec) {
      setError(error, kImageIOErrorWriteFailed, "The image file came out empty: " + path_);
      return false;
    }
    if (CodecRegistry::writesMetadata(type_) && MetadataWriter::hasMetadata(properties_) &&
        !MetadataWriter::write(file->writePath(), type_, properties_, image_->width(),
                               image_->height(), error))
      return false;
    return file->commit(error);
  } catch (const std::bad_alloc&) {
    setError(error, kImageIOErrorWriteFailed, "There is not enough memory to save the image.");
    return false;
  }
}

} // namespace imageio
