#pragma once

namespace sharing {

class QVFlickrViewController;

// The owner of the Flickr panel. Only the wants-release operation is required; the
// others have empty bodies, so an owner that does not care need not answer them.
class QVFlickrViewControllerDelegate {
public:
  virtual ~QVFlickrViewControllerDelegate() = default;
  virtual void qvFlickrViewControllerWantsRelease(QVFlickrViewController& controller) = 0;
  // An upload began.
  virtual void qvStartUpladingFlickrViewController(QVFlickrViewController&) {}
  // The upload ended, with success or failure.
  virtual void qvFinishUpladingFlickrViewController(QVFlickrViewController&) {}
  virtual void qvUpladingFlickrViewControllerUploadPercents(QVFlickrViewController&, int percent) {
    (void)percent;
  }
  // The stored sign-in changed.
  virtual void qvFlickrControllerDidChangeAuthToken(QVFlickrViewController&) {}
};

} // namespace sharing
