/*
 * Holds the one installed opener and passes upload requests on to it, reporting whether there was
 * an opener and a picture to call it with.
 */
#include "app/SmugMugUploadHooks.h"

namespace app {

namespace {

// Built on first use, so it exists however early setOpener is called. A later setOpener replaces
// the earlier opener.
SmugMugUploadHooks::Opener& opener() {
  static SmugMugUploadHooks::Opener installed;
  return installed;
}

} // namespace

void SmugMugUploadHooks::setOpener(Opener newOpener) {
  opener() = std::move(newOpener);
}

bool SmugMugUploadHooks::isInstalled() {
  return bool(opener());
}

bool SmugMugUploadHooks::smugMugInWindow(appkit::View& window, ImagePtr image,
                                         const std::string& imageName, const std::string& apiKey,
                                         const std::string& apiSecret) {
  if (!opener() || !image) return false;
  opener()(window, std::move(image), imageName, apiKey, apiSecret);
  return true;
}

} // namespace app
