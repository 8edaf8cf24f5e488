#include "sharing/ShareWindowRegistration.h"

#include "sharing/SharingWindowController.h"
#include "sharing/SocialPanelRegistration.h"

#include "app/ShareWindowHooks.h"

namespace sharing {

void ShareWindowRegistration::install() {
  SocialPanelRegistration::install();
  app::ShareWindowHooks::setFactory(
      [](app::ShareWindowHooks::ImagePtr image,
         kit::QVWindowControllerDelegate* delegate) -> std::unique_ptr<app::ShareWindow> {
        auto window = std::make_unique<SharingWindowController>();
        window->setDelegate(delegate);
        window->setSharingImage(std::move(image));
        window->view();
        return window;
      });
}

} // namespace sharing
