#pragma once

#include "platform/graphics/NSImage.h"

#include <memory>
#include <string>

namespace sharing {

// Supplies the Twitter panel: the picture to upload, or the Preset Code texts to post.
// Every answer is optional (empty when the owner has none).
class QVTwitterViewControllerDataSource {
public:
  virtual ~QVTwitterViewControllerDataSource() = default;
  virtual std::shared_ptr<const graphics::NSImage> imageForTwitPicUpload() { return nullptr; }
  virtual std::string presetCodePrefixToPostOnTwitter() { return {}; }
  virtual std::string presetCodeToPostOnTwitter() { return {}; }
};

} // namespace sharing
