#pragma once

namespace app {

class CameraDevice;
class CameraDeviceBrowser;

// What the device browser tells its owner, on the main thread. A removed device is destroyed
// right after the call.
class CameraDeviceBrowserDelegate {
public:
  virtual ~CameraDeviceBrowserDelegate() = default;
  virtual void deviceBrowserDidAddDevice(CameraDeviceBrowser& browser, CameraDevice& device,
                                         bool moreComing) {}
  virtual void deviceBrowserDidRemoveDevice(CameraDeviceBrowser& browser, CameraDevice& device,
                                            bool moreGoing) {}
};

} // namespace app
