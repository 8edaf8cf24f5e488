#pragma once

#include "kit/QVReviewAppViewControllerDelegate.h"

#include "platform/appkit/ViewController.h"

#include <functional>
#include <string>

namespace kit {

class QVAbstractButton;

// An overlay asking the user to review the application: Review, Remind me later or No.
// It reports the answer to its delegate, which removes the overlay.
class QVReviewAppViewController : public appkit::ViewController {
public:
  // Whether the deployment names a review page: without one the prompt is not offered.
  static bool isAvailable();
  static constexpr double kFadeInDuration = 0.25;

  struct Outlets {
    QVAbstractButton* reviewButton = nullptr;
    QVAbstractButton* remindMeLaterButton = nullptr;
    QVAbstractButton* noButton = nullptr;
  };

  QVReviewAppViewController() = default;

  QVReviewAppViewControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(QVReviewAppViewControllerDelegate* delegate) { delegate_ = delegate; }
  const Outlets& outlets() {
    view();
    return outlets_;
  }

  // Opens an address in the user's browser; replaceable so that tests open nothing.
  using AddressOpener = std::function<void(const std::string& address)>;
  void setAddressOpener(AddressOpener opener) { addressOpener_ = std::move(opener); }

  void reviewButtonClick();
  void remindMeLaterButtonClick();
  void noButtonClick();

protected:
  std::unique_ptr<appkit::View> loadView() override;
  void viewDidLoad() override;

private:
  void finish(bool canceled);

  QVReviewAppViewControllerDelegate* delegate_ = nullptr;
  Outlets outlets_;
  AddressOpener addressOpener_;
};

} // namespace kit
