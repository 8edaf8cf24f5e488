#pragma once

namespace sharing {

class QVTwitterViewController;

// The owner of the Twitter panel. Only the wants-release operation is required; the
// others have empty bodies, so an owner that does not care need not answer them.
class QVTwitterViewControllerDelegate {
public:
  virtual ~QVTwitterViewControllerDelegate() = default;
  virtual void qvTwitterViewControllerWantsRelease(QVTwitterViewController& controller) = 0;
  // An upload began.
  virtual void qvStartUpladingTwitterViewController(QVTwitterViewController&) {}
  // The upload ended, with success or failure.
  virtual void qvFinishUpladingTwitterViewController(QVTwitterViewController&) {}
  virtual void qvUpladingTwitterViewControllerUploadPercents(QVTwitterViewController&,
                                                             int percent) {
    (void)percent;
  }
  // The stored sign-in changed.
  virtual void qvTwitterControllerDidChangePassword(QVTwitterViewController&) {}
};

} // namespace sharing
