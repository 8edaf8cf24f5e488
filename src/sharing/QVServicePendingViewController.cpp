/*
 * Builds a static panel around one sentence: the service name given at construction is put into a
 * localised template, and the view shows the result as a centred label. No work is started here;
 * quitting only asks the delegate, if one is set, to release the panel.
 */
#include "sharing/QVServicePendingViewController.h"

#include "platform/appkit/TextField.h"
#include "platform/services/QVSLocalization.h"

namespace sharing {

using appkit::Rect;

QVServicePendingViewController::QVServicePendingViewController(SharingService service,
                                                               std::string serviceName)
    : service_(service), serviceName_(std::move(serviceName)) {}

std::string QVServicePendingViewController::message() const {
  std::string text =
      services::QVSLocalization::localizedStringForKey("Sharing to %@ is being set up.");
  // Only the first placeholder is replaced, and a translation without one is shown as it stands.
  // With the name "Flickr" the English text reads "Sharing to Flickr is being set up."
  const size_t at = text.find("%@");
  if (at != std::string::npos) text.replace(at, 2, serviceName_);
  return text;
}

void QVServicePendingViewController::quitController() {
  if (delegate_) delegate_->qvServicePendingViewControllerWantsRelease(*this);
}

std::unique_ptr<appkit::View> QVServicePendingViewController::loadView() {
  auto root = std::make_unique<appkit::View>(Rect(0, 0, kWidth, kHeight));
  root->setObjectName("pendingServicePanel");
  auto* text =
      appkit::TextField::labelWithString(message(), Rect(40, kHeight - 160, kWidth - 80, 30));
  text->setFont(appkit::Font::fontWithName("Helvetica", 18));
  text->setTextColor(appkit::Color{0.93, 0.93, 0.94, 1});
  text->setAlignment(appkit::TextAlignment::Center);
  text->setObjectName("pendingServiceMessage");
  root->addSubview(text);
  return root;
}

} // namespace sharing
