#pragma once

#include "platform/graphics/NSImage.h"

#include <memory>

namespace sharing {

// Supplies the e-mail panel's picture.
class QVMailViewControllerDataSource {
public:
  virtual ~QVMailViewControllerDataSource() = default;
  virtual std::shared_ptr<const graphics::NSImage> imageForMailUpload() = 0;
};

} // namespace sharing
