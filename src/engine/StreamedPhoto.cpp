#include "engine/StreamedPhoto.h"

#include "engine/OneShotRender.h"
#include "engine/OwnPixelRowRender.h"
#include "engine/PhotoWriter.h"
#include "engine/PostProcess.h"
#include "engine/TopDownRowRender.h"
#include "platform/imageio/AlphaFlattener.h"
#include "platform/imageio/RowArrival.h"

#include <algorithm>
#include <filesystem>
#include <thread>

namespace {

bool isSameFile(const std::string& first, const std::string& second) {
  std::error_code error;
  return !first.empty() && std::filesystem::equivalent(first, second, error) && !error;
}

} // namespace

std::unique_ptr<StreamedPhoto> StreamedPhoto::open(const std::string& path,
                                                   foundation::Error* error) {
  return open(path, error, OpenOptions());
}

std::unique_ptr<StreamedPhoto>
StreamedPhoto::open(const std::string& path, foundation::Error* error, const OpenOptions& options) {
  std::shared_ptr<imageio::ImageSource> source = imageio::ImageSource::createWithPath(path, error);
  if (!source) return nullptr;
  // In the engine's working layout where the file allows: the render takes the pixels over.
  constexpr graphics::PixelLayout kWorking = graphics::PixelLayout::XRGB8;
  imageio::PendingImage pending = source->pendingUprightImageAtIndex(0, kWorking, options.fullSize);
  graphics::ImageRef image =
      pending.image ? pending.image
                    : source->uprightImageAtIndex(0, kWorking, error, options.fullSize);
  if (!image) return nullptr;
  // A pending picture is opaque and upright already: nothing reads its pixels before they come.
  std::optional<TransparencyPlane> transparency;
  if (!pending.image) {
    if (options.keepsTransparency && graphics::hasAlpha(image->layout()))
      transparency = TransparencyPlane::of(image, -1);
    image = imageio::AlphaFlattener::ontoWhite(image);
  }
  std::unique_ptr<StreamedPhoto> photo(new StreamedPhoto);
  photo->path_ = path;
  photo->type_ = source->type();
  photo->sourceProperties_ = source->propertiesAtIndex(0);
  photo->width_ = image->width();
  photo->height_ = image->height();
  photo->image_ = std::move(image);
  photo->source_ = std::move(source);
  photo->pending_ = std::move(pending);
  photo->transparency_ = std::move(transparency);
  return photo;
}

bool StreamedPhoto::finishReading(foundation::Error* error) {
  if (!pending_.decode) return true;
  const bool decoded = pending_.decode(error);
  pending_ = {};
  if (!decoded) image_.reset();
  return decoded;
}

StreamedPhoto::Outcome StreamedPhoto::write(const std::string& path, const std::string& type,
                                            const foundation::Value& properties,
                                            foundation::Error* error) {
  return writeWhileReading(path, type, properties, {}, error);
}

StreamedPhoto::Outcome StreamedPhoto::renderInto(PostProcess& look, const std::string& path,
                                                 const std::string& type,
                                                 const foundation::Value& properties,
                                                 foundation::Error* error) {
  const bool workingLayout = image_ && image_->layout() == graphics::PixelLayout::XRGB8 &&
                             image_->bytesPerRow() == size_t(image_->width()) * 4;
  if (stillDecoding() && workingLayout) {
    // The pixels are the photo's own, and nothing reads them after the file is written.
    uint8_t* pixels = const_cast<uint8_t*>(image_->data());
    if (auto rows = OwnPixelRowRender::begin(look, pixels, width_, height_))
      return writeWhileReading(
          path, type, properties,
          [&rows](int y, const SourceRows& sourceRows) {
            if (!sourceRows(y + 1)) return false;
            rows->renderRow(y);
            return true;
          },
          error);
    // Rendered in the encoder's turn, which leaves the cores free for it: only where one
    // encoder takes the rows from a decode on one thread. Several encoders would each render
    // on their core alone, and a decode in bands holds the shared threads while the encoder
    // runs (rendered so, a restart file's blur took 1.4 times as long).
    if (pending_.decodesOnOneThread)
      if (auto rows = TopDownRowRender::begin(look, pixels, width_, height_))
        return writeWhileReading(
            path, type, properties,
            [&rows](int y, const SourceRows& sourceRows) { return rows->renderRow(y, sourceRows); },
            error);
  }
  if (!finishReading(error)) return Outcome::ReadFailed;
  std::string reason;
  graphics::ImageRef rendered = OneShotRender::render(look, std::move(image_), false, &reason);
  if (!rendered) {
    if (error) *error = foundation::Error{"LumiscopeRenderDomain", 1, reason};
    return Outcome::RenderFailed;
  }
  return writeRendered(path, type, std::move(rendered), properties, error) ? Outcome::Written
                                                                           : Outcome::WriteFailed;
}

bool StreamedPhoto::writeRendered(const std::string& path, const std::string& type,
                                  graphics::ImageRef image, const foundation::Value& properties,
                                  foundation::Error* error) {
  return writeImage(path, type, std::move(image), properties, path_, error, {}, false, false,
                    handsBack_, transparency_ ? &*transparency_ : nullptr, &notice_);
}

StreamedPhoto::Outcome StreamedPhoto::writeWhileReading(const std::string& path,
                                                        const std::string& type,
                                                        const foundation::Value& properties,
                                                        const RowFinisher& finishRow,
                                                        foundation::Error* error) {
  if (!pending_.decode)
    return writeRendered(path, type, std::move(image_), properties, error) ? Outcome::Written
                                                                           : Outcome::WriteFailed;
  // Taken before the decode starts: a failed decode lets go of the photo's picture.
  graphics::ImageRef picture = std::move(image_);
  // The encoder takes the rows from the top and gives them back: a decoder that would outrun
  // it keeps a sixth of the picture ahead, not the whole. Bands decoded on every core each
  // reach a band beyond that, and rarely let the encoder wait: an eighth (measured: the
  // peak a tenth of the picture lower on a 24 MP photo, the time the same).
  const bool oneThread = pending_.decodesOnOneThread;
  const std::shared_ptr<imageio::RowArrival> arrival = pending_.arrival;
  arrival->pace(std::max(height_ / (oneThread ? 6 : 8), 1));
  foundation::Error readError;
  bool read = true;
  std::thread decoder([this, &read, &readError] { read = finishReading(&readError); });
  const SourceRows sourceRows = [&arrival](int rows) {
    arrival->asked(rows);
    return arrival->waitFor(rows);
  };
  auto ready = [&sourceRows, &finishRow](int y) {
    return finishRow ? finishRow(y, sourceRows) : sourceRows(y + 1);
  };
  // The decode holds the image too, but only to write into it.
  foundation::Error writeError;
  const bool written =
      writeImage(path, type, std::move(picture), properties, path_, &writeError, ready, true,
                 oneThread, handsBack_, transparency_ ? &*transparency_ : nullptr, &notice_);
  arrival->unpace();
  decoder.join();
  if (!read) {
    if (error) *error = readError;
    return Outcome::ReadFailed;
  }
  if (!written) {
    if (error) *error = writeError;
    return Outcome::WriteFailed;
  }
  return Outcome::Written;
}

bool StreamedPhoto::writeImage(const std::string& path, const std::string& type,
                               graphics::ImageRef image, const foundation::Value& properties,
                               const std::string& sourcePath, foundation::Error* error,
                               imageio::RowReady pendingRows, bool readsOnce,
                               bool pendingFromOneThread, bool handsBack,
                               const TransparencyPlane* transparency, std::string* notice) {
  // These describe the source's bitmap, not the rendered one.
  foundation::Value kept = properties.isDictionary() ? properties : foundation::Value();
  for (const char* key : {"PixelWidth", "PixelHeight", "Depth", "HasAlpha"})
    kept.remove(key);
  const PhotoWriter::Road road = handsBack                      ? PhotoWriter::Road::HandBack
                                 : isSameFile(sourcePath, path) ? PhotoWriter::Road::InPlace
                                                                : PhotoWriter::Road::NewFile;
  PhotoWriter writer(road, path, type);
  writer.setSourcePath(sourcePath);
  writer.setTransparency(transparency);
  writer.setPendingRows(std::move(pendingRows), pendingFromOneThread);
  writer.setImageReadOnce(readsOnce);
  if (!writer.write(std::move(image), kept, error)) return false;
  if (notice) *notice = writer.notice();
  return true;
}
