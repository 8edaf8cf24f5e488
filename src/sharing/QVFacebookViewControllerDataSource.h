#pragma once

#include "platform/graphics/NSImage.h"

#include <memory>
#include <string>

namespace sharing {

// Supplies the Facebook panel: the picture to upload, or the Preset Code texts to post.
// Every answer is optional (empty when the owner has none).
class QVFacebookViewControllerDataSource {
public:
  virtual ~QVFacebookViewControllerDataSource() = default;
  virtual std::shared_ptr<const graphics::NSImage> imageForFacebookUpload() { return nullptr; }
  virtual std::string presetCodePrefixToPostOnFacebook() { return {}; }
  virtual std::string presetCodeToPostOnFacebook() { return {}; }
  virtual std::string appLinkToPostOnFacebook() { return {}; }
  virtual std::string appLinkNameToPostOnFacebook() { return {}; }
};

} // namespace sharing
