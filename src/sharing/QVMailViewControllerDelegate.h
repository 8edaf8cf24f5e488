#pragma once

#include "platform/foundation/Value.h"

namespace sharing {

class QVMailViewController;

// The owner of the e-mail panel.
class QVMailViewControllerDelegate {
public:
  virtual ~QVMailViewControllerDelegate() = default;
  // The picture's property dictionary, written into the attachment.
  virtual foundation::Value sharedImageProperties() = 0;
  virtual void qvMailViewControllerWantsRelease(QVMailViewController& controller) = 0;
};

} // namespace sharing
