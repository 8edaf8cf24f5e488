#pragma once

#include "platform/graphics/NSImage.h"

#include <memory>
#include <string>

namespace sharing {

// Supplies the Flickr panel's picture.
class QVFlickrViewControllerDataSource {
public:
  virtual ~QVFlickrViewControllerDataSource() = default;
  virtual std::shared_ptr<const graphics::NSImage> imageForFlickrUpload() = 0;
};

} // namespace sharing
