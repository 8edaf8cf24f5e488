#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/NSImage.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace foundation {
class UndoSwapFile;
}

// A photo the undo history holds. Its pixels go out to the undo swap file in the
// background, after which the history keeps none of them in memory; bringing it back gives
// the very same image while anyone still holds that, else an exact copy read from the file.
// Where no swap file can be had the history holds the image as it is. A photo read back
// keeps its handle, so that parking it again (once it is replaced) writes nothing anew.
class HistoryImage : public std::enable_shared_from_this<HistoryImage> {
public:
  using ImagePtr = std::shared_ptr<const graphics::NSImage>;

  // Null for null. Parking an image already parked (or brought back) gives the same handle,
  // so that the steps of one edit that all hold a photo share one copy of it.
  static std::shared_ptr<HistoryImage> park(const ImagePtr& image);
  // As park(), with `file` in place of the process's swap file (null keeps the image).
  static std::shared_ptr<HistoryImage> park(const ImagePtr& image, foundation::UndoSwapFile* file);
  // The image; null for a null handle, or when the file can no longer be read.
  static ImagePtr restore(const std::shared_ptr<HistoryImage>& parked);

  // Pixel bytes that parked images still keep in memory (not yet written out, or kept).
  static size_t residentBytes() { return residentBytes_.load(); }

  HistoryImage(const ImagePtr& image, foundation::UndoSwapFile* file);
  ~HistoryImage();
  HistoryImage(const HistoryImage&) = delete;
  HistoryImage& operator=(const HistoryImage&) = delete;

  bool holds(const graphics::NSImage* image) const;

private:
  // A piece of the swap file, released once neither the handle nor a photo read back
  // from it (which maps it) needs it.
  struct Lease;
  struct Representation {
    int width = 0;
    int height = 0;
    graphics::PixelLayout layout = graphics::PixelLayout::XRGB8;
    size_t bytesPerRow = 0;
    std::shared_ptr<const Lease> lease;
  };

  static size_t pixelBytes(const graphics::NSImage& image);
  void writeOut();
  ImagePtr readBack();
  graphics::ImageRef readRepresentation(const Representation& stored) const;
  void dropHeld();

  foundation::UndoSwapFile* file_;
  graphics::Size size_;
  mutable std::mutex mutex_;
  ImagePtr held_; // until written out
  std::weak_ptr<const graphics::NSImage> live_;
  std::vector<Representation> written_;
  size_t heldBytes_ = 0;

  static std::atomic<size_t> residentBytes_;
};
