/*
 * Wires the sharing layer into the places that call it. The secret keys go first, then the social
 * panels and the SmugMug window, and last the factories for Flickr, Tumblr and the share window
 * itself. Those factories run later, when a panel or window is asked for.
 */
#include "sharing/ShareWindowRegistration.h"

#include "sharing/QVFlickrViewController.h"
#include "sharing/QVTumblrViewController.h"
#include "sharing/SharingSecretKeys.h"
#include "sharing/SharingWindowController.h"
#include "sharing/SmugMugUploadWindow.h"
#include "sharing/SocialPanelRegistration.h"

#include "app/ShareWindowHooks.h"

namespace sharing {

void ShareWindowRegistration::install() {
  SharingSecretKeys::install();
  SocialPanelRegistration::install();
  SmugMugUploadWindow::install();
  SharingWindowController::setPanelFactory(
      SharingService::Flickr, [](SharingWindowController& owner) {
        auto panel = std::make_unique<QVFlickrViewController>();
        // The window serves as both delegate and data source.
        panel->setDelegate(&owner);
        panel->setDataSource(&owner);
        return std::unique_ptr<SharingServicePanel>(std::move(panel));
      });
  SharingWindowController::setPanelFactory(
      SharingService::Tumblr, [](SharingWindowController& owner) {
        auto panel = std::make_unique<QVTumblrViewController>();
        panel->setDelegate(&owner);
        panel->setDataSource(&owner);
        return std::unique_ptr<SharingServicePanel>(std::move(panel));
      });
  app::ShareWindowHooks::setFactory(
      [](app::ShareWindowHooks::ImagePtr image,
         kit::QVWindowControllerDelegate* delegate) -> std::unique_ptr<app::ShareWindow> {
        auto window = std::make_unique<SharingWindowController>();
        window->setDelegate(delegate);
        window->setSharingImage(std::move(image));
        // Loading the view runs viewDidLoad, which builds the size list from the picture, so the
        // picture has to be set first.
        window->view();
        return window;
      });
}

} // namespace sharing
