#include "sharing/SharingInstallation.h"

#include "sharing/PresetSharingRegistration.h"
#include "sharing/ShareWindowRegistration.h"
#include "sharing/URLEventForwarder.h"

#include "kit/QVDropdownAlertView.h"
#include "platform/foundation/UserNotices.h"
#include "platform/services/VAZozuvadAzazi.h"

namespace sharing {

namespace {

bool& installed() {
  static bool value = false;
  return value;
}

} // namespace

void SharingInstallation::install() {
  if (installed()) return;
  installed() = true;
  PresetSharingRegistration::install();
  kit::QVDropdownAlertView::installAsServicePresenter();
  // What the layers below find out (where secrets are kept, an address not used) shows there
  // too.
  foundation::UserNotices::setPresenter(
      &services::VAZozuvadAzazi::displayDropdownAlertViewWithMessage);
  ShareWindowRegistration::install();
  // The copy that listens last takes the callbacks: a sign-in begun in a hosted editor
  // claims the socket again when it starts, so its callback comes back to it.
  URLEventForwarder::shared().listen();
}

} // namespace sharing
