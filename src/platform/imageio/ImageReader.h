#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/imageio/DecodedImage.h"
#include "platform/imageio/ImageInfo.h"
#include "platform/imageio/RowArrival.h"

#include <memory>
#include <vector>

namespace imageio {

struct DecodeRequest {
  // 0: full size. Otherwise the codec may deliver a reduced image whose longer side
  // is still at least this many pixels (thumbnails).
  int maxPixelSize = 0;
  // 0: as large as the image. Otherwise the working size, smaller than the image: a
  // reader that reduces while decoding delivers exactly this size (or less for a
  // thumbnail); others deliver the whole image and the source reduces it.
  int workingWidth = 0;
  int workingHeight = 0;
  // Where an opaque 8-bit RGB picture can come packed four bytes a pixel: RGBX8, or
  // XRGB8 (255 first, the engine's working layout).
  graphics::PixelLayout opaqueLayout = graphics::PixelLayout::RGBX8;
};

// One codec's reader over the bytes of a file. `open` reads the headers of every
// image; `decode` reads the pixels of one. Decoding does not change the reader, so
// one reader can serve several threads.
class ImageReader {
public:
  explicit ImageReader(std::shared_ptr<const foundation::Data> data) : data_(std::move(data)) {}
  virtual ~ImageReader() = default;
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  virtual bool open(foundation::Error* error) = 0;
  virtual bool decode(size_t index, const DecodeRequest& request, DecodedImage& out,
                      foundation::Error* error) const = 0;
  // Whether EXIF, GPS and IPTC metadata of the file belong to the image at `index`.
  virtual bool hasFileMetadata(size_t index) const { return index == 0; }
  // Whether decoding the image at `index` to the working size holds memory for that size
  // only, whatever size the file claims.
  virtual bool reducesWhileDecoding(size_t) const { return false; }
  // What such a reader still holds for the whole image, in bytes, whatever size it decodes
  // the image at (a progressive JPEG's coefficients): the file must bear it out.
  virtual int64_t wholeImageBytes(size_t) const { return 0; }
  // Readers that can fill a full-size picture from the top, while another thread reads the
  // rows already done, describe `out` for `request` (sizes and layout, no pixels) and say
  // true; decodeFromTop then fills `out`'s pixels, telling `arrival` as rows land and
  // when it fails.
  virtual bool describeFromTop(size_t, const DecodeRequest&, DecodedImage&) const { return false; }
  virtual bool decodeFromTop(size_t, const DecodeRequest&, DecodedImage&, RowArrival&,
                             foundation::Error*) const {
    return false;
  }
  // Whether decodeFromTop fills the picture on one thread (rather than in bands on all cores).
  virtual bool decodesFromTopOnOneThread(size_t) const { return true; }

  size_t count() const { return infos_.size(); }
  const ImageInfo& info(size_t index) const { return infos_.at(index); }
  size_t fileSize() const { return data_->size(); }

protected:
  const foundation::Data& bytes() const { return *data_; }

  std::shared_ptr<const foundation::Data> data_;
  std::vector<ImageInfo> infos_;
};

} // namespace imageio
