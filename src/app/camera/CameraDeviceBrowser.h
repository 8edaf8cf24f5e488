#pragma once

#include "app/camera/CameraAddress.h"

#include <memory>
#include <string>
#include <vector>

namespace app {

class CameraDevice;
class CameraDeviceBrowserDelegate;

// Keeps the list of connected cameras current: while started it asks the camera library
// every two seconds, on the camera worker, which cameras are connected, and reports what
// came and went on the main thread. Owns the devices.
//
// Folders named in LUMI_TEST_CAMERA_FOLDERS (separated by ':') are listed as directory
// cameras besides the detected ones, so that tests run the real camera library without one.
class CameraDeviceBrowser {
public:
  static constexpr double kPollInterval = 2.0;

  CameraDeviceBrowser();
  ~CameraDeviceBrowser();
  CameraDeviceBrowser(const CameraDeviceBrowser&) = delete;
  CameraDeviceBrowser& operator=(const CameraDeviceBrowser&) = delete;

  CameraDeviceBrowserDelegate* delegate() const { return delegate_; }
  void setDelegate(CameraDeviceBrowserDelegate* delegate) { delegate_ = delegate; }
  // Which devices to report: bit 0 cameras; the high byte the locations. Only cameras exist
  // here, so only bit 0 matters.
  void setBrowsedDeviceTypeMask(unsigned mask) { mask_ = mask; }

  void start();
  void stop();
  const std::vector<std::unique_ptr<CameraDevice>>& devices() const { return devices_; }

private:
  struct Detected {
    CameraAddress address;
    std::vector<std::string> capabilities;
  };
  void poll();
  void update(const std::vector<Detected>& connected);
  static std::vector<CameraAddress> testCameras();

  CameraDeviceBrowserDelegate* delegate_ = nullptr;
  unsigned mask_ = 0xFF01;
  bool browsing_ = false;
  bool polling_ = false;
  std::vector<std::unique_ptr<CameraDevice>> devices_;
  std::shared_ptr<CameraDeviceBrowser*> self_;
};

} // namespace app
