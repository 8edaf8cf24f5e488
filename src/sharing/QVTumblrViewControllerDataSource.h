#pragma once

#include "platform/graphics/NSImage.h"

#include <memory>
#include <string>

namespace sharing {

// Supplies the Tumblr panel's picture.
class QVTumblrViewControllerDataSource {
public:
  virtual ~QVTumblrViewControllerDataSource() = default;
  virtual std::shared_ptr<const graphics::NSImage> imageForTumblrUpload() = 0;
};

} // namespace sharing
