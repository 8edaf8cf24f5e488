#include "platform/imageio/ImageSource.h"

#include "platform/graphics/LargePages.h"
#include "platform/imageio/CodecRegistry.h"
#include "platform/imageio/ColorManager.h"
#include "platform/imageio/FormatSniffer.h"
#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/ImageReader.h"
#include "platform/imageio/ImageResampler.h"
#include "platform/imageio/MetadataReader.h"
#include "platform/imageio/OrientationTransform.h"
#include "platform/imageio/PagesAhead.h"
#include "platform/imageio/PixelAssembler.h"
#include "platform/imageio/PropertyBuilder.h"
#include "platform/imageio/SizeLimits.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <new>

namespace imageio {
namespace {

// Larger files are not images we can hold in memory anyway.
constexpr uintmax_t kMaxFileBytes = uintmax_t(4) << 30;

bool readFile(const std::string& path, foundation::Data& data, foundation::Error* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    setError(error, kImageIOErrorFileUnreadable, "The file does not exist: " + path);
    return false;
  }
  if (!fs::is_regular_file(status)) {
    setError(error, kImageIOErrorFileUnreadable, "This is not a file: " + path);
    return false;
  }
  const uintmax_t size = fs::file_size(path, ec);
  if (ec || size > kMaxFileBytes) {
    setError(error, ec ? kImageIOErrorFileUnreadable : kImageIOErrorImageTooLarge,
             ec ? "The file could not be read: " + path : "The file is too large to open: " + path);
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  try {
    // Its pages mapped at once rather than one fault at a time as the zeros go in.
    data.reserve(size_t(size));
    graphics::populateLargePages(data.data(), size_t(size));
    data.resize(size_t(size));
  } catch (const std::bad_alloc&) {
    setError(error, kImageIOErrorImageTooLarge, "There is not enough memory to open " + path);
    return false;
  }
  if (!in || !in.read(reinterpret_cast<char*>(data.data()), std::streamsize(size))) {
    setError(error, kImageIOErrorFileUnreadable, "The file could not be read: " + path);
    return false;
  }
  return true;
}

// The most memory decoding holds at once, per pixel: the codec's buffers with the
// decoded samples (8-bit RGB may come out already packed, 4 bytes a pixel), the
// samples with their sRGB conversion, then the converted samples with the packed image.
int64_t peakBytesPerPixel(const ImageInfo& info) {
  const int64_t sampleBytes = info.depth > 8 ? 2 : 1;
  const int64_t alpha = info.hasAlpha ? 1 : 0;
  const int64_t colour = info.model == ColorModel::Gray   ? 1
                         : info.model == ColorModel::CMYK ? 4
                                                          : 3;
  const int64_t decoded = (colour + alpha) * sampleBytes;
  const int64_t decodedOrPacked = colour == 3 && !alpha && sampleBytes == 1 ? 4 : decoded;
  const bool converts = info.model == ColorModel::CMYK || !info.iccProfile.empty();
  const int64_t converted = converts ? (3 + alpha) * sampleBytes : 0;
  const int64_t packed = sampleBytes == 2 ? 8 : 4;
  return std::max({info.workingBytesPerPixel + decodedOrPacked, decoded + converted,
                   (converts ? converted : decoded) + packed});
}

// The samples a reader hands on for each pixel: a byte each, two above 8 bits. A grey pixel
// counts as two: what it costs beyond its sample (reading, widening, summing) is the same.
int64_t decodedBytesPerPixel(const ImageInfo& info) {
  const int64_t colour = info.model == ColorModel::Gray   ? 1
                         : info.model == ColorModel::CMYK ? 4
                                                          : 3;
  return std::max<int64_t>((colour + (info.hasAlpha ? 1 : 0)) * (info.depth > 8 ? 2 : 1), 2);
}

// Work follows the pixels the file claims, which its bytes must bear out (above a few
// working sizes). Memory follows the working size where the reader reduces while decoding,
// but for what it still holds for the whole image, which the file must bear out; otherwise the
// whole image is decoded, and the file must hold enough data for it. Above the working size
// that is four times as much: every pixel is held before the reduction, which no image
// the editor shows needs, so only a file of that weight is taken to be a photograph.
bool memoryInProportion(const ImageReader& reader, size_t index, foundation::Error* error) {
  const ImageInfo& info = reader.info(index);
  if (!checkImageSize(info.width, info.height, error) ||
      !checkFileCanBearDecoding(info.width, info.height, decodedBytesPerPixel(info), info.depth,
                                reader.fileSize(), error))
    return false;
  if (reader.reducesWhileDecoding(index))
    return checkFileCanHoldBytes(info.width, info.height, reader.wholeImageBytes(index),
                                 reader.fileSize(), error);
  const bool aboveWorkingSize = int64_t(info.width) * info.height > workingImagePixels();
  return checkFileCanHold(info.width, info.height,
                          peakBytesPerPixel(info) * (aboveWorkingSize ? 4 : 1), reader.fileSize(),
                          error);
}

int orientationOf(const foundation::Value& properties) {
  const foundation::Value* o = properties.get("Orientation");
  return o ? int(o->toInteger()) : 1;
}

} // namespace

ImageSource::~ImageSource() = default;

std::unique_ptr<ImageSource> ImageSource::createWithPath(const std::string& path,
                                                         foundation::Error* error) {
  foundation::Data data;
  if (!readFile(path, data, error)) return nullptr;
  return createWithData(std::move(data), error);
}

std::unique_ptr<ImageSource> ImageSource::createWithData(foundation::Data data,
                                                         foundation::Error* error) {
  if (data.empty()) {
    setError(error, kImageIOErrorEmptyFile, "The file is empty.");
    return nullptr;
  }
  auto bytes = std::make_shared<const foundation::Data>(std::move(data));
  std::unique_ptr<ImageSource> source(new ImageSource);
  source->type_ = FormatSniffer::typeOf(*bytes);
  source->reader_ = CodecRegistry::readerFor(source->type_, bytes);
  if (!source->reader_) {
    setError(error, kImageIOErrorUnsupportedType, "The file is not an image of a known type.");
    return nullptr;
  }
  try {
    if (!source->reader_->open(error)) return nullptr;
    if (source->reader_->count() == 0) {
      setError(error, kImageIOErrorCorruptData, "The file holds no image.");
      return nullptr;
    }
    if (!memoryInProportion(*source->reader_, 0, error)) return nullptr;
    const ImageReader& reader = *source->reader_;
    FileMetadata metadata;
    if (reader.hasFileMetadata(0))
      metadata = MetadataReader::read(*bytes, reader.info(0).exifBlock);
    for (size_t i = 0; i < reader.count(); ++i)
      source->properties_.push_back(
          PropertyBuilder::build(reader.info(i), reader.hasFileMetadata(i) ? &metadata : nullptr));
  } catch (const std::bad_alloc&) {
    setError(error, kImageIOErrorImageTooLarge, "There is not enough memory to open the file.");
    return nullptr;
  }
  return source;
}

size_t ImageSource::count() const {
  return reader_->count();
}

foundation::Value ImageSource::propertiesAtIndex(size_t index) const {
  return index < properties_.size() ? properties_[index] : foundation::Value();
}

bool ImageSource::checkIndex(size_t index, foundation::Error* error) const {
  if (index < count()) return true;
  setError(error, kImageIOErrorIndexOutOfRange,
           "The file has no image at index " + std::to_string(index) + ".");
  return false;
}

graphics::ImageRef ImageSource::decode(size_t index, int maxPixelSize,
                                       graphics::PixelLayout opaqueLayout, foundation::Error* error,
                                       bool toWorkingSize) const {
  if (!checkIndex(index, error)) return nullptr;
  if (!memoryInProportion(*reader_, index, error)) return nullptr;
  DecodeRequest request;
  const ImageInfo& info = reader_->info(index);
  const bool aboveWorkingSize =
      workingSize(info.width, info.height, &request.workingWidth, &request.workingHeight);
  // Decoded whole, a huge picture costs what its size says: the file must bear it out. One
  // within the working size is decoded whole on every road, and judged alike.
  if (!toWorkingSize && aboveWorkingSize && reader_->reducesWhileDecoding(index) &&
      !checkFileCanHold(info.width, info.height, peakBytesPerPixel(info), reader_->fileSize(),
                        error))
    return nullptr;
  try {
    DecodedImage decoded;
    request.maxPixelSize = maxPixelSize;
    request.opaqueLayout = opaqueLayout;
    const bool reduces = aboveWorkingSize && toWorkingSize;
    if (!reduces) request.workingWidth = request.workingHeight = 0;
    if (!reader_->decode(index, request, decoded, error)) return nullptr;
    graphics::ImageRef image = PixelAssembler::makeImage(std::move(decoded), error);
    // Readers that decode whole images leave the reduction to here.
    if (image && reduces &&
        (image->width() > request.workingWidth || image->height() > request.workingHeight))
      image = ImageResampler::reduce(*image, request.workingWidth, request.workingHeight);
    return image;
  } catch (const std::bad_alloc&) {
    setError(error, kImageIOErrorImageTooLarge, "There is not enough memory for the image.");
    return nullptr;
  }
}

graphics::ImageRef ImageSource::imageAtIndex(size_t index, foundation::Error* error) const {
  return decode(index, 0, graphics::PixelLayout::RGBX8, error);
}

graphics::ImageRef ImageSource::fullSizeImageAtIndex(size_t index, foundation::Error* error) const {
  return decode(index, 0, graphics::PixelLayout::RGBX8, error, false);
}

bool ImageSource::isWideGamutAtIndex(size_t index) const {
  return index < count() && ColorManager::isWiderThanSRGB(reader_->info(index).iccProfile);
}

graphics::ImageRef ImageSource::thumbnailAtIndex(size_t index, int maxPixelSize,
                                                 bool applyOrientation,
                                                 foundation::Error* error) const {
  return upright(index, maxPixelSize, applyOrientation, graphics::PixelLayout::RGBX8, error);
}

graphics::ImageRef ImageSource::uprightImageAtIndex(size_t index,
                                                    graphics::PixelLayout opaqueLayout,
                                                    foundation::Error* error, bool fullSize) const {
  return upright(index, 0, true, opaqueLayout, error, !fullSize);
}

PendingImage ImageSource::pendingUprightImageAtIndex(size_t index,
                                                     graphics::PixelLayout opaqueLayout,
                                                     bool fullSize) const {
  if (index >= count() || orientationOf(properties_[index]) != 1 ||
      !memoryInProportion(*reader_, index, nullptr))
    return {};
  DecodeRequest request;
  request.opaqueLayout = opaqueLayout;
  const ImageInfo& info = reader_->info(index);
  int workingWidth = 0, workingHeight = 0;
  if (workingSize(info.width, info.height, &workingWidth, &workingHeight) && !fullSize) return {};
  // The whole picture is held until the writer takes its rows: the file must bear it out.
  constexpr int64_t kPackedBytesPerPixel = 4;
  if (fullSize && !checkFileCanHold(info.width, info.height, kPackedBytesPerPixel,
                                    reader_->fileSize(), nullptr))
    return {};
  auto described = std::make_shared<DecodedImage>();
  // Mapped as the decode reaches it: a writer may give rows back before the last is decoded.
  if (!reader_->describeFromTop(index, request, *described) ||
      !described->pixels.allocate(described->rowBytes() * size_t(described->height), false))
    return {};
  uint8_t* pixels = described->pixels.data();
  const size_t bytes = described->pixels.size();
  PendingImage pending;
  pending.image =
      graphics::Image::adopt(described->width, described->height, described->packedLayout,
                             described->rowBytes(), described->pixels.release());
  if (!pending.image) return {};
  described->pixels.borrow(pixels, bytes);
  pending.arrival = std::make_shared<RowArrival>(described->height);
  pending.decodesOnOneThread = reader_->decodesFromTopOnOneThread(index);
  pending.decode = [this, index, request, described, arrival = pending.arrival,
                    image = pending.image](foundation::Error* error) {
    try {
      const PagesAhead pages(described->pixels.data(), described->rowBytes(), *arrival);
      if (reader_->decodeFromTop(index, request, *described, *arrival, error)) return true;
    } catch (const std::bad_alloc&) {
      setError(error, kImageIOErrorImageTooLarge, "There is not enough memory for the image.");
    }
    arrival->failed();
    return false;
  };
  return pending;
}

graphics::ImageRef ImageSource::upright(size_t index, int maxPixelSize, bool applyOrientation,
                                        graphics::PixelLayout opaqueLayout,
                                        foundation::Error* error, bool toWorkingSize) const {
  graphics::ImageRef image =
      decode(index, std::max(maxPixelSize, 0), opaqueLayout, error, toWorkingSize);
  if (!image) return nullptr;
  int width = 0, height = 0;
  ImageResampler::fittedSize(image->width(), image->height(), maxPixelSize, &width, &height);
  try {
    if (width != image->width() || height != image->height())
      image = ImageResampler::reduce(*image, width, height);
    if (image && applyOrientation)
      image = OrientationTransform::apply(image, orientationOf(properties_[index]));
  } catch (const std::bad_alloc&) {
    image = nullptr;
  }
  if (!image)
    setError(error, kImageIOErrorImageTooLarge, "There is not enough memory for the thumbnail.");
  return image;
}

} // namespace imageio
