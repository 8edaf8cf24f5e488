/*
 * Picks a codec by comparing the type identifier with the known ones, and answers what a type can
 * store in the same way. Each call builds a new object that the caller owns; a reader also shares
 * ownership of the encoded bytes. The lists differ on purpose of use, so adding a format means
 * visiting each method here.
 */
#include "platform/imageio/CodecRegistry.h"

#include "platform/imageio/BmpReader.h"
#include "platform/imageio/BmpWriter.h"
#include "platform/imageio/ExrReader.h"
#include "platform/imageio/ExrWriter.h"
#include "platform/imageio/Jpeg2000Reader.h"
#include "platform/imageio/Jpeg2000Writer.h"
#include "platform/imageio/JpegReader.h"
#include "platform/imageio/JpegWriter.h"
#include "platform/imageio/PngReader.h"
#include "platform/imageio/PngWriter.h"
#include "platform/imageio/PsdReader.h"
#include "platform/imageio/RawReader.h"
#include "platform/imageio/TiffReader.h"
#include "platform/imageio/TiffWriter.h"
#include "platform/imageio/TypeIdentifiers.h"

namespace imageio {

std::unique_ptr<ImageReader>
CodecRegistry::readerFor(const std::string& type, std::shared_ptr<const foundation::Data> data) {
  if (type == kTypeJPEG) return std::make_unique<JpegReader>(std::move(data));
  if (type == kTypePNG) return std::make_unique<PngReader>(std::move(data));
  if (type == kTypeTIFF) return std::make_unique<TiffReader>(std::move(data));
  if (type == kTypeBMP) return std::make_unique<BmpReader>(std::move(data));
  if (type == kTypeJPEG2000) return std::make_unique<Jpeg2000Reader>(std::move(data));
  if (type == kTypeOpenEXR) return std::make_unique<ExrReader>(std::move(data));
  if (type == kTypePhotoshop) return std::make_unique<PsdReader>(std::move(data));
  // One predicate stands for a whole group of types that share RawReader; it comes last, so the
  // types named above take precedence.
  if (isRawType(type)) return std::make_unique<RawReader>(std::move(data));
  return nullptr;
}

// Photoshop and raw types have a reader but no writer, so a picture that could be read may still
// give nullptr here.
std::unique_ptr<ImageWriter> CodecRegistry::writerFor(const std::string& type) {
  if (type == kTypeJPEG) return std::make_unique<JpegWriter>();
  if (type == kTypePNG) return std::make_unique<PngWriter>();
  if (type == kTypeTIFF) return std::make_unique<TiffWriter>();
  if (type == kTypeBMP) return std::make_unique<BmpWriter>();
  if (type == kTypeJPEG2000) return std::make_unique<Jpeg2000Writer>();
  if (type == kTypeOpenEXR) return std::make_unique<ExrWriter>();
  return nullptr;
}

bool CodecRegistry::writesMetadata(const std::string& type) {
  return type == kTypeJPEG || type == kTypePNG || type == kTypeTIFF;
}

// Independent of writesMetadata: JPEG is listed just there, JPEG 2000 just here.
bool CodecRegistry::writesSixteenBits(const std::string& type) {
  return type == kTypePNG || type == kTypeTIFF || type == kTypeJPEG2000;
}

} // namespace imageio
