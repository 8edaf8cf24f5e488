#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/imageio/ImageWriter.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace imageio {

struct WriteOptions;

// The option key for the quality of lossy types (0..1), read from the properties.
inline constexpr const char* kImageDestinationLossyCompressionQuality =
    "kCGImageDestinationLossyCompressionQuality";

// An image file to be written: one image with its property dictionary.
//
// Properties honoured: "Depth" 16 for PNG, TIFF and JPEG 2000 (otherwise 8; without
// it a 16-bit image stays 16 bits where the type allows); the lossy quality for
// JPEG and JPEG 2000; "{TIFF}" "Compression" 1 (none), 5 (LZW) or 8 (deflate);
// "DPIWidth"/"DPIHeight" (or the {TIFF} resolution); the orientation ("{TIFF}"
// then top-level "Orientation"), written as given; and for JPEG, PNG and TIFF the
// "{TIFF}", "{Exif}", "{GPS}" and "{IPTC}" dictionaries; for PNG the "{PNG}" texts.
// Every file that can embed a colour profile carries the one of its pixels (sRGB).
//
// `finalize` writes a temporary file beside the target and renames it into place
// only when it is complete: a failure leaves the target as it was.
class ImageDestination {
public:
  // Fails for a type that cannot be written or a folder that does not exist.
  static std::unique_ptr<ImageDestination> createWithPath(const std::string& path,
                                                          const std::string& type,
                                                          foundation::Error* error = nullptr);
  // The writable types: "public.jpeg", "public.png", "public.tiff",
  // "public.jpeg-2000", "com.microsoft.bmp", "com.ilm.openexr-image".
  static std::vector<std::string> copyTypeIdentifiers();

  // The destination holds one image; adding another makes `finalize` fail.
  void addImage(graphics::ImageRef image, const foundation::Value& properties = {});
  // The image added is still being made (decoded, rendered in place): a JPEG is encoded as
  // its rows become ready, other files once they all are; a row that never does fails the
  // save.
  void setPendingRows(RowReady ready, bool fromOneThread = false) {
    rowReady_ = std::move(ready);
    rowsFromOneThread_ = fromOneThread;
  }
  // Nothing else reads the added image: rows already in the file may give their memory
  // back while the rest are written.
  void setImageReadOnce(bool once) { imageReadOnce_ = once; }
  // The target is the file the image was opened from (a save in place): what the
  // user did not ask to change is kept from it wherever the properties do not say
  // otherwise: the other pages of a TIFF (copied unchanged, every tag) and the first page's
  // place among them, the sample depth (8-bit pixels widened where it held 16), grey while
  // the pixels stay grey, the JPEG's quality, subsampling and progressive scans, and the
  // TIFF's compression, predictor and strips.
  void setKeepsFileForm(bool keeps) { keepsFileForm_ = keeps; }
  // The pixels go back into the RGB profile the file had (kept in the properties' source
  // blocks), with that profile, a row at a time as they are written.
  void setReturnsToSourceProfile(bool returns) { returnsToSourceProfile_ = returns; }
  // The file gets an alpha the image does not have: `alpha` gives row y's straight samples
  // (`width` pixels of `bitsPerSample` bits) their alpha as they are written, from any
  // thread. `wide`: the alpha has 16 bits, and so has the file where nothing says otherwise.
  using RowAlpha = std::function<void(int y, uint8_t* samples, int width, int bitsPerSample)>;
  void setRowAlpha(RowAlpha alpha, bool wide) {
    rowAlpha_ = std::move(alpha);
    rowAlphaWide_ = wide;
  }
  bool finalize(foundation::Error* error = nullptr);
  // After a successful finalize: what the file could not carry of the properties, said
  // for the user (empty when everything went in).
  const std::string& notice() const { return notice_; }

  const std::string& path() const { return path_; }
  const std::string& type() const { return type_; }

private:
  void returnToSourceProfile(foundation::Value& properties, WriteOptions& options) const;
  ImageDestination(std::string path, std::string type)
      : path_(std::move(path)), type_(std::move(type)) {}

  std::string path_;
  std::string type_;
  graphics::ImageRef image_;
  RowReady rowReady_;
  bool rowsFromOneThread_ = false;
  foundation::Value properties_;
  int imagesAdded_ = 0;
  bool finalized_ = false;
  bool keepsFileForm_ = false;
  bool returnsToSourceProfile_ = false;
  RowAlpha rowAlpha_;
  bool rowAlphaWide_ = false;
  bool imageReadOnce_ = false;
  std::string notice_;
};

} // namespace imageio
