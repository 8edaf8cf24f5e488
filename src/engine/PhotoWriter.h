#pragma once

#include "engine/TransparencyPlane.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/imageio/ImageWriter.h"

#include <string>

// The one writer of a user's photo: every road that puts an edit into a file goes through
// it, so what a file keeps depends on the road, not on who writes it. The file appears
// whole or not at all. Any thread; one write per object.
class PhotoWriter {
public:
  enum class Road {
    // A file of the chosen type (Save As, a copy for another program): everything the type
    // can hold of the photo, in sRGB.
    NewFile,
    // Over the file the photo was opened from: its form (pages, depth, compression, strips)
    // and its profile are kept.
    InPlace,
    // Back to the program that gave the photo (a host plug-in, automatic processing, the
    // photo library): its profile; over the file it came from, its form too.
    HandBack,
  };

  PhotoWriter(Road road, std::string path, std::string type);

  // Whether a photo can be written as `type` at `path` at all: the type has a writer and
  // the folder exists.
  static bool canWrite(const std::string& path, const std::string& type,
                       foundation::Error* error = nullptr);

  // The file the photo was read from: a hand-back over it keeps its form.
  void setSourcePath(std::string path) { sourcePath_ = std::move(path); }
  // The transparency the photo was opened with: written again where the type holds it and
  // the picture kept the photo's size. The plane must outlive the write.
  void setTransparency(const TransparencyPlane* plane) { transparency_ = plane; }
  // The picture is still being made: each row is asked for before it is read.
  void setPendingRows(imageio::RowReady ready, bool fromOneThread = false) {
    pendingRows_ = std::move(ready);
    pendingFromOneThread_ = fromOneThread;
  }
  // Nothing else reads the picture: rows already in the file may give their memory back.
  void setImageReadOnce(bool once) { readOnce_ = once; }

  // Whether writing `image` gives it the transparency.
  bool keepsTransparency(const graphics::Image& image) const;
  // Writes `image` with `properties`; `error` says why it failed.
  bool write(graphics::ImageRef image, const foundation::Value& properties,
             foundation::Error* error);
  // After a write: what the file could not carry of the properties, said for the user
  // (empty when everything went in).
  const std::string& notice() const { return notice_; }

private:
  bool keepsFileForm() const;
  bool keepsProfile() const { return road_ != Road::NewFile; }

  Road road_;
  std::string path_;
  std::string type_;
  std::string sourcePath_;
  const TransparencyPlane* transparency_ = nullptr;
  imageio::RowReady pendingRows_;
  bool pendingFromOneThread_ = false;
  bool readOnce_ = false;
  std::string notice_;
};
