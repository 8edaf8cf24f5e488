#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace imageio {

class ImageReader;
class RowArrival;

// A picture whose pixels are still to come: `image` has its full size and layout now, and
// `decode` fills it from the top on whichever thread calls it, telling `arrival` as rows
// land, so that a writer may take the rows already done. `decode` reads through the
// source, which must outlive it.
struct PendingImage {
  graphics::ImageRef image;
  std::shared_ptr<RowArrival> arrival;
  std::function<bool(foundation::Error*)> decode;
  bool decodesOnOneThread = true; // else in bands, on all cores
};

// The properties key under which the file's own EXIF, IPTC and XMP blocks travel,
// opaque, from opening to saving: entries that no dictionary names come back
// unchanged. Not for display.
inline constexpr const char* kImagePropertySourceMetadata = "{SourceMetadata}";

// An image file opened for reading: its type identifier, its images, their
// property dictionaries, and the pixels of each image or of a thumbnail.
//
// Images come as RGBX8 (8 bits, opaque), RGBA8 premultiplied (8 bits with alpha)
// or RGBA16 premultiplied (16-bit files, camera raw, and OpenEXR, whose linear
// floats are sRGB-encoded to 16 bits). An embedded colour profile is converted to
// sRGB. Pixels are as stored: the orientation is reported in the properties and
// applied only to thumbnails that ask for it.
//
// Anything wrong with the file answers nullptr with an "ImageIOErrorDomain" error.
// A source is immutable once created; its methods may be called from any thread.
class ImageSource {
public:
  static std::unique_ptr<ImageSource> createWithPath(const std::string& path,
                                                     foundation::Error* error = nullptr);
  static std::unique_ptr<ImageSource> createWithData(foundation::Data data,
                                                     foundation::Error* error = nullptr);
  ~ImageSource();
  ImageSource(const ImageSource&) = delete;
  ImageSource& operator=(const ImageSource&) = delete;

  // "public.jpeg", "public.png", "public.tiff", "com.microsoft.bmp",
  // "public.jpeg-2000", "com.ilm.openexr-image", "com.adobe.photoshop-image",
  // "com.adobe.raw-image" (DNG) or "public.camera-raw-image".
  const std::string& type() const { return type_; }
  size_t count() const;
  // The properties of the image at `index`; a null Value when there is none.
  foundation::Value propertiesAtIndex(size_t index) const;
  // The image; one above the editor's working size (kWorkingImagePixels) comes reduced to
  // the size the editor would reduce it to, decoded straight to that size where the codec
  // can, so that memory follows the working size and not what the file claims.
  graphics::ImageRef imageAtIndex(size_t index, foundation::Error* error = nullptr) const;
  // The image at the file's own size, however large: for work without a window, where the
  // photo goes back whole (a host's document).
  graphics::ImageRef fullSizeImageAtIndex(size_t index, foundation::Error* error = nullptr) const;
  // Whether the image's colour profile reaches colours outside sRGB (Adobe RGB,
  // Display P3, ProPhoto): they are clipped when its pixels come into sRGB.
  bool isWideGamutAtIndex(size_t index) const;
  // The image reduced so its longer side is at most `maxPixelSize` (never
  // enlarged; 0 for full size), turned upright when `applyOrientation` is set.
  graphics::ImageRef thumbnailAtIndex(size_t index, int maxPixelSize, bool applyOrientation,
                                      foundation::Error* error = nullptr) const;
  // The image at full (working) size turned upright, as thumbnailAtIndex(index, 0, true)
  // gives it, except that an opaque 8-bit RGB picture comes in `opaqueLayout` (RGBX8 or
  // XRGB8, the engine's working layout), so that it can go on without a copy. With
  // `fullSize`, at the file's own size however large (as fullSizeImageAtIndex).
  graphics::ImageRef uprightImageAtIndex(size_t index, graphics::PixelLayout opaqueLayout,
                                         foundation::Error* error = nullptr,
                                         bool fullSize = false) const;
  // The same picture still to be decoded, where the codec can fill it from the top and it
  // needs no turning, reduction or colour conversion; otherwise an empty `image`. At the
  // file's own size with `fullSize`, where the file bears that picture out.
  PendingImage pendingUprightImageAtIndex(size_t index, graphics::PixelLayout opaqueLayout,
                                          bool fullSize = false) const;

private:
  ImageSource() = default;
  bool checkIndex(size_t index, foundation::Error* error) const;
  graphics::ImageRef decode(size_t index, int maxPixelSize, graphics::PixelLayout opaqueLayout,
                            foundation::Error* error, bool toWorkingSize = true) const;
  graphics::ImageRef upright(size_t index, int maxPixelSize, bool applyOrientation,
                             graphics::PixelLayout opaqueLayout, foundation::Error* error,
                             bool toWorkingSize = true) const;

  std::string type_;
  std::unique_ptr<ImageReader> reader_;
  std::vector<foundation::Value> properties_;
};

} // namespace imageio
