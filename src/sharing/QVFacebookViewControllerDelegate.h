#pragma once

namespace sharing {

class QVFacebookViewController;

// The owner of the Facebook panel. Only the wants-release operation is required; the
// others have empty bodies, so an owner that does not care need not answer them.
class QVFacebookViewControllerDelegate {
public:
  virtual ~QVFacebookViewControllerDelegate() = default;
  virtual void qvFacebookViewControllerWantsRelease(QVFacebookViewController& controller) = 0;
  // An upload began.
  virtual void qvStartUpladingFacebookViewController(QVFacebookViewController&) {}
  // The upload ended, with success or failure.
  virtual void qvFinishUpladingFacebookViewController(QVFacebookViewController&) {}
  virtual void qvUpladingFacebookViewControllerUploadPercents(QVFacebookViewController&,
                                                              int percent) {
    (void)percent;
  }
  // The stored sign-in changed.
  virtual void qvFacebookControllerDidChangeAccessToken(QVFacebookViewController&) {}
  // Asks the owner to refresh its Upload and Log Out buttons.
  virtual void updateControls() {}
};

} // namespace sharing
