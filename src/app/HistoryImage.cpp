/*
 * Moves the pixels of photos in the undo history between memory and a swap file. park() finds or
 * makes the handle for an image and posts writeOut(), which stores each representation and then
 * lets go of the image. restore() goes through readBack(), which hands out the held image, the one
 * still alive elsewhere, or a new one built from the file. The handle map belongs to the main
 * thread, while the mutex guards the members that a posted write and a restore both touch.
 */
#include "app/HistoryImage.h"

#include "platform/foundation/UndoSwapFile.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

// The sum of heldBytes_ over the live handles; atomic because a posted write may subtract while
// another thread adds or reads.
std::atomic<size_t> HistoryImage::residentBytes_{0};

struct HistoryImage::Lease {
  Lease(foundation::UndoSwapFile* file, foundation::UndoSwapFile::Piece piece)
      : file(file), piece(piece) {}
  ~Lease() { file->release(piece); }
  // A copied lease would release the same piece twice, so owners share one through a shared_ptr.
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  foundation::UndoSwapFile* file;
  foundation::UndoSwapFile::Piece piece;
};

namespace {

// The handles of parked images by the image they stand for; main thread only.
std::unordered_map<const graphics::NSImage*, std::weak_ptr<HistoryImage>>& parkedImages() {
  static std::unordered_map<const graphics::NSImage*, std::weak_ptr<HistoryImage>> map;
  return map;
}

void forgetEndedHandles() {
  auto& map = parkedImages();
  std::erase_if(map, [](const auto& entry) { return entry.second.expired(); });
}

} // namespace

std::shared_ptr<HistoryImage> HistoryImage::park(const ImagePtr& image) {
  return park(image, foundation::UndoSwapFile::shared());
}

std::shared_ptr<HistoryImage> HistoryImage::park(const ImagePtr& image,
                                                 foundation::UndoSwapFile* file) {
  if (!image) return nullptr;
  forgetEndedHandles();
  auto& map = parkedImages();
  // The key is only an address, and a new image can be allocated where a dead one was, so holds()
  // confirms that the handle still stands for this very image.
  if (auto found = map.find(image.get()); found != map.end())
    if (auto parked = found->second.lock(); parked && parked->holds(image.get())) return parked;
  // An image still being drawn into has its pixels in its drawing context, not yet in
  // its representations: the history keeps such an image as it is.
  if (image->focusContext()) file = nullptr;
  auto parked = std::make_shared<HistoryImage>(image, file);
  map[image.get()] = parked;
  if (file)
    file->post([weak = std::weak_ptr<HistoryImage>(parked)] {
      // The weak pointer lets a handle dropped before its turn skip the write altogether.
      if (auto self = weak.lock()) self->writeOut();
    });
  return parked;
}

HistoryImage::ImagePtr HistoryImage::restore(const std::shared_ptr<HistoryImage>& parked) {
  if (!parked) return nullptr;
  ImagePtr image = parked->readBack();
  // An image built from the file has a new address, so it is entered here for a later park() to
  // find its old handle.
  if (image) parkedImages()[image.get()] = parked;
  return image;
}

HistoryImage::HistoryImage(const ImagePtr& image, foundation::UndoSwapFile* file)
    : file_(file), size_(image->size()), held_(image), live_(image),
      heldBytes_(pixelBytes(*image)) {
  residentBytes_ += heldBytes_;
}

HistoryImage::~HistoryImage() {
  dropHeld();
}

bool HistoryImage::holds(const graphics::NSImage* image) const {
  std::lock_guard lock(mutex_);
  return live_.lock().get() == image;
}

size_t HistoryImage::pixelBytes(const graphics::NSImage& image) {
  size_t bytes = 0;
  for (const graphics::ImageRef& representation : image.representations())
    if (representation) bytes += representation->byteCount();
  return bytes;
}

void HistoryImage::writeOut() {
  ImagePtr image;
  {
    std::lock_guard lock(mutex_);
    image = held_;
  }
  if (!image) return;
  std::vector<Representation> written;
  for (const graphics::ImageRef& representation : image->representations()) {
    if (!representation) continue;
    auto piece = file_->write(representation->data(), representation->byteCount());
    // The pieces written so far are released as `written` goes out of scope with its leases.
    if (!piece) return; // the disk said no: the history keeps the image in memory
    written.push_back({representation->width(), representation->height(), representation->layout(),
                       representation->bytesPerRow(),
                       std::make_shared<const Lease>(file_, *piece)});
  }
  std::lock_guard lock(mutex_);
  written_ = std::move(written);
  held_.reset();
  // Zeroing heldBytes_ afterwards makes the destructor's dropHeld() subtract 0, so the bytes leave
  // the total only once.
  residentBytes_ -= heldBytes_;
  heldBytes_ = 0;
}

HistoryImage::ImagePtr HistoryImage::readBack() {
  std::lock_guard lock(mutex_);
  if (held_) return held_;
  if (ImagePtr live = live_.lock()) return live;
  auto image = std::make_shared<graphics::NSImage>();
  image->setSize(size_);
  for (const Representation& stored : written_) {
    graphics::ImageRef representation = readRepresentation(stored);
    // One unreadable representation fails the whole image, so a partly filled one is never handed
    // out.
    if (!representation) {
      std::fprintf(stderr, "lumiscope: a step of the undo history could not be read back\n");
      return nullptr;
    }
    image->addRepresentation(representation);
  }
  live_ = image;
  return image;
}

// Mapped from the file where it can be (no copy, and no fresh pages to fill), else read.
graphics::ImageRef HistoryImage::readRepresentation(const Representation& stored) const {
  const foundation::UndoSwapFile::Piece piece = stored.lease->piece;
  // The deleter owns the lease, so the piece stays reserved while the pixels are mapped, and the
  // handle, so the entry in the map does not expire while the pixels are in use.
  if (uint8_t* mapped = file_->map(piece))
    return graphics::Image::adopt(
        stored.width, stored.height, stored.layout, stored.bytesPerRow, mapped,
        [lease = stored.lease, handle = shared_from_this()](uint8_t* pixels) {
          foundation::UndoSwapFile::unmap(pixels, lease->piece);
        });
  // malloc(0) may return null, which would look like a failure here, so an empty piece still asks
  // for one byte.
  auto* pixels = static_cast<uint8_t*>(std::malloc(piece.size ? piece.size : 1));
  if (!pixels || !file_->read(piece, pixels)) {
    std::free(pixels);
    return nullptr;
  }
  return graphics::Image::adopt(stored.width, stored.height, stored.layout, stored.bytesPerRow,
                                pixels,
                                [handle = shared_from_this()](uint8_t* read) { std::free(read); });
}

void HistoryImage::dropHeld() {
  held_.reset();
  residentBytes_ -= heldBytes_;
  heldBytes_ = 0;
}
