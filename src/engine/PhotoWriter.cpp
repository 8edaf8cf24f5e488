/*
 * Writes one image to a path through an ImageDestination and decides from the road what the file
 * keeps. write hands the destination the alpha source, the image, the pending rows and the flags,
 * and only then calls finalize, which decides success. The pending-row callback is moved away in
 * the process, so an object serves a single write.
 */
#include "engine/PhotoWriter.h"

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <filesystem>
#include <memory>

namespace {

bool isSameFile(const std::string& first, const std::string& second) {
  // With the error_code overload a path that cannot be examined gives false instead of an
  // exception, so a hand-back to a file that does not exist yet keeps no file form.
  std::error_code error;
  return !first.empty() && std::filesystem::equivalent(first, second, error) && !error;
}

} // namespace

PhotoWriter::PhotoWriter(Road road, std::string path, std::string type)
    : road_(road), path_(std::move(path)), type_(std::move(type)) {}

bool PhotoWriter::canWrite(const std::string& path, const std::string& type,
                           foundation::Error* error) {
  return imageio::ImageDestination::createWithPath(path, type, error) != nullptr;
}

bool PhotoWriter::keepsTransparency(const graphics::Image& image) const {
  return transparency_ && transparency_->fits(image) && imageio::holdsTransparency(type_);
}

bool PhotoWriter::keepsFileForm() const {
  return road_ == Road::InPlace || (road_ == Road::HandBack && isSameFile(sourcePath_, path_));
}

bool PhotoWriter::write(graphics::ImageRef image, const foundation::Value& properties,
                        foundation::Error* error) {
  notice_.clear();
  std::unique_ptr<imageio::ImageDestination> destination =
      imageio::ImageDestination::createWithPath(path_, type_, error);
  if (!destination) return false;
  // Must be read before the image is moved into addImage: a count of 1 means that this parameter
  // holds the last reference.
  const bool readOnce = readOnce_ || image.use_count() == 1;
  // The alpha goes in a row at a time as the file is written: no second picture.
  if (image && keepsTransparency(*image))
    destination->setRowAlpha(
        [plane = transparency_](int y, uint8_t* samples, int width, int bits) {
          plane->giveRowAlpha(y, samples, width, bits);
        },
        transparency_->wide());
  destination->addImage(std::move(image), properties);
  destination->setPendingRows(std::move(pendingRows_), pendingFromOneThread_);
  destination->setImageReadOnce(readOnce);
  destination->setKeepsFileForm(keepsFileForm());
  destination->setReturnsToSourceProfile(keepsProfile());
  if (!destination->finalize(error)) return false;
  notice_ = destination->notice();
  return true;
}
