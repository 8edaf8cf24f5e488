#pragma once

namespace sharing {

class QVTumblrViewController;

// The owner of the Tumblr panel. Only the wants-release operation is required; the
// others have empty bodies, so an owner that does not care need not answer them.
class QVTumblrViewControllerDelegate {
public:
  virtual ~QVTumblrViewControllerDelegate() = default;
  virtual void qvTumblrViewControllerWantsRelease(QVTumblrViewController& controller) = 0;
  // An upload began.
  virtual void qvStartUpladingTumblrViewController(QVTumblrViewController&) {}
  // The upload ended, with success or failure.
  virtual void qvFinishUpladingTumblrViewController(QVTumblrViewController&) {}
  virtual void qvUpladingTumblrViewControllerUploadPercents(QVTumblrViewController&, int percent) {
    (void)percent;
  }
  // The stored sign-in changed.
  virtual void qvTumblrControllerDidChangePassword(QVTumblrViewController&) {}
};

} // namespace sharing
