#pragma once

#include "sharing/SharingServicePanel.h"

#include <string>

namespace sharing {

class QVServicePendingViewController;

class QVServicePendingViewControllerDelegate {
public:
  virtual ~QVServicePendingViewControllerDelegate() = default;
  virtual void
  qvServicePendingViewControllerWantsRelease(QVServicePendingViewController& panel) = 0;
};

// The panel of a service whose own panel is not part of this build yet: it says that the
// service is being set up, and offers nothing to upload.
class QVServicePendingViewController : public SharingServicePanel {
public:
  QVServicePendingViewController(SharingService service, std::string serviceName);
  ~QVServicePendingViewController() override { clearDelegates(); }

  SharingService service() const override { return service_; }
  const std::string& serviceName() const { return serviceName_; }
  // The sentence the panel shows.
  std::string message() const;
  void setDelegate(QVServicePendingViewControllerDelegate* delegate) { delegate_ = delegate; }
  void clearDelegates() override { delegate_ = nullptr; }

  void cancelRequest() override {}
  void quitController() override;
  void performOperation() override {}
  bool canUpload() override { return false; }

protected:
  std::unique_ptr<appkit::View> loadView() override;

private:
  SharingService service_;
  std::string serviceName_;
  QVServicePendingViewControllerDelegate* delegate_ = nullptr;
};

} // namespace sharing
