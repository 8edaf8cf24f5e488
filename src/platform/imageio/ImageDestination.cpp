/*
 * Saves one image with its properties to a file. createWithPath checks the type and folder,
 * addImage stores the picture, and finalize, which works once, does the rest. It gathers
 * WriteOptions from the properties, the form of the file being replaced and the row callbacks; the
 * codec's writer encodes into a temporary file; metadata and a replaced TIFF's other pages follow;
 * a commit ends the save. Later steps rely on earlier ones: the colour conversion wraps the row
 * finish already set, and the colorimetry check looks at a property that the conversion step may
 * have removed.
 */
#include "platform/imageio/ImageDestination.h"

#include "platform/imageio/AtomicFile.h"
#include "platform/imageio/CodecRegistry.h"
#include "platform/imageio/ColorManager.h"
#include "platform/imageio/FileForm.h"
#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/MetadataWriter.h"
#include "platform/imageio/SourceMetadata.h"
#include "platform/imageio/StraightPixels.h"
#include "platform/imageio/TiffPageCopier.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>

namespace imageio {
namespace {

using foundation::Value;

const Value* tiffValue(const Value& properties, const char* key) {
  const Value* tiff = properties.get("{TIFF}");
  return tiff && tiff->isDictionary() ? tiff->get(key) : nullptr;
}

// The first that applies decides: the type's limit, a numeric Depth property, the replaced file's
// depth, then the image's own. A Depth other than 16 gives 8, so 12 gives 8.
int bitsFor(const std::string& type, const graphics::Image& image, const Value& properties,
            const FileForm* form) {
  if (!CodecRegistry::writesSixteenBits(type)) return 8;
  if (const Value* depth = properties.get("Depth"); depth && depth->isNumber())
    return depth->toInteger() == 16 ? 16 : 8;
  if (form) return form->bitsPerSample;
  return image.bitsPerComponent() >= 16 ? 16 : 8;
}

// DPIWidth and DPIHeight win, but only as a pair of positive numbers. Otherwise the {TIFF} pair is
// used, scaled to inches when its unit is 3: 100 per centimetre becomes 254 per inch. Unit 1 gives
// no physical size, so the pair is ignored and the options keep their defaults.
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

// A resolution the file gave per centimetre stays per centimetre.
void resolutionUnitFrom(const Value& properties, WriteOptions& options) {
  const Value* unit = tiffValue(properties, "ResolutionUnit");
  options.resolutionInCentimetres = unit && unit->isNumber() && unit->toInteger() == 3;
}

std::vector<float> floatsOf(const std::vector<double>& numbers) {
  return std::vector<float>(numbers.begin(), numbers.end());
}

// The white point and primaries the source's pixels were given by, while the pixels
// are still in the source's colours (opening converted none to sRGB, or they went back).
void keepColorimetry(const Value& properties, WriteOptions& options) {
  // A non-empty ProfileName ends this here. returnToSourceProfile removes that name when it sends
  // the pixels back to the source's colours, so it has to run first.
  const Value* profile = properties.get("ProfileName");
  if (profile && profile->isString() && !profile->asString()->empty()) return;
  options.tiffWhitePoint =
      floatsOf(SourceMetadata::exifNumbers(properties, "Exif.Image.WhitePoint"));
  options.tiffPrimaryChromaticities =
      floatsOf(SourceMetadata::exifNumbers(properties, "Exif.Image.PrimaryChromaticities"));
}

bool storesGray(const std::string& type) {
  return type == kTypeJPEG || type == kTypePNG || type == kTypeTIFF;
}

// Looks at 8-bit samples, four bytes a pixel, and stops at the first pixel whose three colours
// differ. It reads the picture itself, so the rows must be finished before this runs.
bool allGray(const graphics::Image& image) {
  const StraightPixels pixels(image, 8);
  for (int y = 0; y < pixels.height(); ++y) {
    const uint8_t* p = pixels.row(y);
    for (int x = 0; x < pixels.width(); ++x, p += 4)
      if (p[0] != p[1] || p[1] != p[2]) return false;
  }
  return true;
}

// What the replaced file held, where the properties leave it open.
void keepForm(const std::string& type, const graphics::Image& image, const Value& properties,
              const FileForm& form, WriteOptions& options) {
  // The pixel scan comes last in the chain, so it is paid for only when the old file was grey and
  // the type can store grey. One coloured pixel makes the new file a colour one.
  options.gray = form.gray && storesGray(type) && allGray(image);
  // The form's quality is divided by 100 to fit the option's 0 to 1 scale: 85 becomes 0.85.
  if (!properties.contains(kImageDestinationLossyCompressionQuality) && form.jpegQuality)
    options.quality = *form.jpegQuality / 100.0;
  options.jpegLumaSampling = form.jpegLumaSampling;
  options.jpegProgressive = form.jpegProgressive;
  if (!tiffValue(properties, "Compression")) options.tiffCompression = form.tiffCompression;
  options.tiffPredictor = form.tiffPredictor;
  options.tiffRowsPerStrip = form.tiffRowsPerStrip;
  options.tiffSubFileType = form.tiffSubFileType;
  options.tiffPageNumber = form.tiffPageNumber;
}

WriteOptions optionsFor(const std::string& type, const graphics::Image& image,
                        const Value& properties, const FileForm* form) {
  WriteOptions options;
  options.bitsPerSample = bitsFor(type, image, properties, form);
  if (const Value* q = properties.get(kImageDestinationLossyCompressionQuality); q && q->isNumber())
    options.quality = q->toDouble();
  if (const Value* c = tiffValue(properties, "Compression"))
    options.tiffCompression = int(c->toInteger());
  resolutionFrom(properties, options);
  resolutionUnitFrom(properties, options);
  const Value* o = tiffValue(properties, "Orientation");
  // The top-level entry counts only when {TIFF} has none. A value outside 1 to 8 is dropped and
  // the default stays.
  if (!o) o = properties.get("Orientation");
  if (o && o->toInteger() >= 1 && o->toInteger() <= 8) options.orientation = int(o->toInteger());
  if (form) keepForm(type, image, properties, *form, options);
  // Chosen after keepForm, which decides whether the file is grey: the profile must match the kind
  // of samples written.
  options.iccProfile = options.gray ? ColorManager::grayProfile() : ColorManager::sRGBProfile();
  if (const Value* png = properties.get("{PNG}"); png && png->isDictionary())
    options.pngTexts = *png->asDictionary();
  if (type == kTypePNG) options.pngKeptTexts = SourceMetadata::pngTexts(properties);
  return options;
}

// The pointer is into `properties` and lasts only as long as that entry does. Null when the
// profile is missing, not data, or empty.
const foundation::Data* sourceProfile(const Value& properties) {
  const Value* blocks = properties.get(kImagePropertySourceMetadata);
  const Value* icc = blocks && blocks->isDictionary() ? blocks->get("ICC") : nullptr;
  return icc && icc->isData() && !icc->asData()->empty() ? icc->asData() : nullptr;
}

// The file about to be replaced, whole; empty when there is none.
foundation::Data replacedFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return foundation::Data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each row's colours converted before what `finish` did to it.
RowFinish withColours(RowFinish finish, ColorManager::RowConversion colours) {
  RowFinish both;
  both.givesAlpha = finish.givesAlpha;
  both.apply = [finish = std::move(finish), colours = std::move(colours)](int y, uint8_t* samples,
                                                                          int width, int bits) {
    colours(samples, width, bits);
    if (finish) finish.apply(y, samples, width, bits);
  };
  return both;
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
  // Passing an error code keeps is_directory from throwing; a folder that cannot be examined
  // counts as missing.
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
  // Further calls are only counted: the first picture stays, and the count makes finalize refuse.
  ++imagesAdded_;
  if (imagesAdded_ > 1) return;
  image_ = std::move(image);
  properties_ = properties;
}

// Leaves the sRGB pixels and the profile chosen by optionsFor in place when there is no source
// profile, the file is grey, or no conversion can be built. Otherwise it wraps the row finish
// already in the options, so that one must be set before this call.
void ImageDestination::returnToSourceProfile(Value& properties, WriteOptions& options) const {
  const foundation::Data* profile = sourceProfile(properties);
  if (!profile || options.gray) return;
  ColorManager::RowConversion toSource = ColorManager::fromSRGBRows(*profile);
  if (!toSource) return;
  options.finishRow = withColours(std::move(options.finishRow), std::move(toSource));
  options.iccProfile = *profile;
  // The saved pixels are no longer sRGB: nothing in the metadata may say they are.
  properties.remove("ProfileName");
}

bool ImageDestination::finalize(foundation::Error* error) {
  if (finalized_) {
    setError(error, kImageIOErrorInvalidParameter, "The destination was already finalized.");
    return false;
  }
  // Set before any work, so a failed save cannot be tried again with the same object: by then the
  // image may already be released.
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
    // Read whole before the commit replaces it, since a TIFF's other pages are copied from these
    // bytes at the end.
    const foundation::Data replaced = keepsFileForm_ ? replacedFile(path_) : foundation::Data();
    const std::optional<FileForm> form =
        replaced.empty() ? std::nullopt : FileForm::read(replaced, type_);
    // Only the JPEG encoder takes rows as they come, and only when nothing before it reads
    // the pixels.
    const bool streams =
        rowReady_ && type_ == kTypeJPEG && !form && !returnsToSourceProfile_ && !rowAlpha_;
    // Without streaming the rows must be complete from here on: optionsFor may scan the pixels for
    // colour.
    if (rowReady_ && !streams && !allRowsReady(rowReady_, image_->height())) {
      setError(error, kImageIOErrorWriteFailed, kImageIncomplete);
      return false;
    }
    WriteOptions options = optionsFor(type_, *image_, properties_, form ? &*form : nullptr);
    if (streams) {
      options.rowReady = rowReady_;
      options.rowsFromOneThread = rowsFromOneThread_;
    }
    options.releasesWrittenRows = imageReadOnce_;
    // Sixteen-bit alpha widens the file only if neither a replaced file's form nor a Depth
    // property has settled the depth.
    if (rowAlpha_) {
      options.finishRow = RowFinish{rowAlpha_, true};
      if (rowAlphaWide_ && !form && !properties_.get("Depth") &&
          CodecRegistry::writesSixteenBits(type_))
        options.bitsPerSample = 16;
    }
    graphics::ImageRef pixels = image_;
    // A copy, since returnToSourceProfile removes an entry. The header callback refers to it, so
    // it must outlive the write.
    Value properties = properties_;
    if (returnsToSourceProfile_) returnToSourceProfile(properties, options);
    if (type_ == kTypeTIFF) keepColorimetry(properties, options);
    // Taken now because image_ is released before the later metadata pass needs the size.
    const int width = image_->width(), height = image_->height();
    const bool writesMetadata =
        CodecRegistry::writesMetadata(type_) && MetadataWriter::hasMetadata(properties);
    // A JPEG's metadata goes into its header as the encoder writes it, not in a second pass
    // over the whole file.
    if (writesMetadata && type_ == kTypeJPEG)
      options.rewriteHeader = [this, &properties, width, height](foundation::Data& header,
                                                                 foundation::Error* failure) {
        return MetadataWriter::writeJpegHeader(header, properties, width, height, failure,
                                               &notice_);
      };
    if (!writer->write(file->writePath(), *pixels, options, error)) return false;
    // The pixels are in the file: they go (where no one else holds them) before a metadata
    // pass over another type rereads and rewrites it.
    pixels.reset();
    image_.reset();
    std::error_code ec;
    // file_size reports its own failure through ec, so a file that cannot be measured is treated
    // like an empty one.
    if (std::filesystem::file_size(file->writePath(), ec) == 0 || ec) {
      setError(error, kImageIOErrorWriteFailed, "The image file came out empty: " + path_);
      return false;
    }
    if (writesMetadata && type_ != kTypeJPEG &&
        !MetadataWriter::write(file->writePath(), type_, properties, width, height, error,
                               &notice_))
      return false;
    if (form && form->pages > 1 && type_ == kTypeTIFF &&
        !TiffPageCopier::appendPages(replaced, 1, file->writePath(), error))
      return false;
    // Last, so a failure in the metadata or page steps returns before the target is replaced.
    return file->commit(error);
  } catch (const std::bad_alloc&) {
    // This handler stands ahead of the one for std::exception, which would catch bad_alloc too.
    setError(error, kImageIOErrorWriteFailed, "There is not enough memory to save the image.");
    return false;
  } catch (const std::exception& failure) {
    // A library's exception must fail this save, not end the program with the user's work.
    setError(error, kImageIOErrorWriteFailed,
             std::string("The image could not be saved (") + failure.what() + ").");
    return false;
  }
}

} // namespace imageio
