/*
 * Registers one factory each for Twitter and Facebook with the sharing window, so that a panel in
 * image-upload mode is built only when a window asks for it.
 */
#include "sharing/SocialPanelRegistration.h"

#include "sharing/QVFacebookViewController.h"
#include "sharing/QVTwitterViewController.h"
#include "sharing/SharingWindowController.h"

namespace sharing {

void SocialPanelRegistration::install() {
  SharingWindowController::setPanelFactory(
      SharingService::Twitter, [](SharingWindowController& owner) {
        auto panel =
            std::make_unique<QVTwitterViewController>(QVTwitterViewController::UploadImage);
        // The window that asks for the panel is both its delegate and its data source.
        panel->setDelegate(&owner);
        panel->setDataSource(&owner);
        // The lambda's return type is deduced from this line, hence the explicit base type.
        return std::unique_ptr<SharingServicePanel>(std::move(panel));
      });
  SharingWindowController::setPanelFactory(
      SharingService::Facebook, [](SharingWindowController& owner) {
        auto panel =
            std::make_unique<QVFacebookViewController>(QVFacebookViewController::UploadImage);
        panel->setDelegate(&owner);
        panel->setDataSource(&owner);
        return std::unique_ptr<SharingServicePanel>(std::move(panel));
      });
}

} // namespace sharing
