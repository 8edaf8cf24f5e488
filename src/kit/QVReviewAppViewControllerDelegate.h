#pragma once

namespace appkit {
class ViewController;
}

namespace kit {

// Hears the answer of an overlay: `isCanceled` is true only for "No".
class QVReviewAppViewControllerDelegate {
public:
  virtual ~QVReviewAppViewControllerDelegate() = default;
  virtual void modalViewControllerDidFinish(appkit::ViewController& controller,
                                            bool isCanceled) = 0;
};

} // namespace kit
