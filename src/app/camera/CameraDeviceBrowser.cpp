/*
 * Runs a polling loop that crosses two threads. poll() detects cameras and reads their
 * capabilities on the worker, then returns to the main thread, where update() compares the result
 * with devices_ and tells the delegate what went and what came. A timer then starts the next
 * round. browsing_ says whether the loop is wanted and polling_ whether a round is under way; both
 * are used on the main thread only.
 */
#include "app/camera/CameraDeviceBrowser.h"

#include "app/camera/CameraDevice.h"
#include "app/camera/CameraDeviceBrowserDelegate.h"
#include "app/camera/CameraWorker.h"
#include "app/camera/GPhotoCamera.h"
#include "platform/foundation/MainThread.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace app {

using foundation::MainThread;

CameraDeviceBrowser::CameraDeviceBrowser() : self_(std::make_shared<CameraDeviceBrowser*>(this)) {}

CameraDeviceBrowser::~CameraDeviceBrowser() = default;

std::vector<CameraAddress> CameraDeviceBrowser::testCameras() {
  std::vector<CameraAddress> cameras;
  const char* folders = std::getenv("LUMI_TEST_CAMERA_FOLDERS");
  if (!folders) return cameras;
  std::istringstream list(folders);
  std::string folder;
  // Empty pieces are skipped: "/a::/b" gives the ports "disk:/a" and "disk:/b".
  while (std::getline(list, folder, ':'))
    if (!folder.empty()) cameras.push_back({"Directory Browse", "disk:" + folder});
  return cameras;
}

void CameraDeviceBrowser::start() {
  if (browsing_) return;
  browsing_ = true;
  // A round still running from before a stop() finds browsing_ true again when it reports and
  // carries on the loop, so no second one is started.
  if (!polling_) poll();
}

// The devices stay in the list; a round that reports while stopped is discarded, and a timer that
// fires then does nothing.
void CameraDeviceBrowser::stop() {
  browsing_ = false;
}

void CameraDeviceBrowser::poll() {
  polling_ = true;
  CameraWorker::shared().post([browser = std::weak_ptr(self_)] {
    std::string error;
    std::vector<CameraAddress> addresses = GPhotoCamera::autodetect(&error);
    if (!error.empty()) std::fprintf(stderr, "camera: %s\n", error.c_str());
    for (CameraAddress& camera : testCameras())
      addresses.push_back(std::move(camera));
    std::vector<Detected> connected;
    for (CameraAddress& address : addresses) {
      std::vector<std::string> capabilities = GPhotoCamera::capabilitiesOfModel(address.model);
      connected.push_back({std::move(address), std::move(capabilities)});
    }
    MainThread::perform([browser, connected = std::move(connected)] {
      std::shared_ptr<CameraDeviceBrowser*> alive = browser.lock();
      if (!alive) return;
      CameraDeviceBrowser& self = **alive;
      // Cleared before the browsing_ check, because otherwise a round that ends after stop() would
      // keep a later start() from polling.
      self.polling_ = false;
      if (!self.browsing_) return;
      self.update(connected);
      MainThread::performAfter(kPollInterval, [browser] {
        // Everything is checked again because the browser may have been destroyed, stopped or set
        // polling by start() during the wait.
        if (std::shared_ptr<CameraDeviceBrowser*> still = browser.lock())
          if ((*still)->browsing_ && !(*still)->polling_) (*still)->poll();
      });
    });
  });
}

void CameraDeviceBrowser::update(const std::vector<Detected>& connected) {
  // With the camera bit off in the mask this stays empty, so every known device is removed and
  // none is added.
  std::vector<CameraAddress> wanted;
  if (mask_ & CameraDevice::kTypeCamera)
    for (const Detected& camera : connected)
      wanted.push_back(camera.address);
  // Removed devices leave devices_ before the delegate is called but stay alive in `gone`, so the
  // references it gets are valid during the call.
  std::vector<std::unique_ptr<CameraDevice>> gone;
  for (auto it = devices_.begin(); it != devices_.end();) {
    if (std::find(wanted.begin(), wanted.end(), (*it)->address()) == wanted.end()) {
      gone.push_back(std::move(*it));
      it = devices_.erase(it);
    } else {
      ++it;
    }
  }
  for (size_t i = 0; i < gone.size(); ++i) {
    std::fprintf(stderr, "deviceBrowser:didRemoveDevice:moreGoing: \n%s\n",
                 gone[i]->name().c_str());
    // The flag is true for all but the last: three removals report true, true, false.
    if (delegate_) delegate_->deviceBrowserDidRemoveDevice(*this, *gone[i], i + 1 < gone.size());
  }
  std::vector<const Detected*> added;
  for (const Detected& camera : connected) {
    auto same = [&](const CameraAddress& address) { return address == camera.address; };
    const bool known = std::any_of(devices_.begin(), devices_.end(),
                                   [&](const auto& device) { return same(device->address()); });
    // One round can name the same address twice, for example when a test folder is listed twice;
    // only the first becomes a device.
    const bool listed = std::any_of(added.begin(), added.end(),
                                    [&](const Detected* other) { return same(other->address); });
    if (!known && !listed && !wanted.empty()) added.push_back(&camera);
  }
  for (size_t i = 0; i < added.size(); ++i) {
    devices_.push_back(std::make_unique<CameraDevice>(added[i]->address, added[i]->capabilities));
    // The reference points to the heap object, so it stays valid even if devices_ grows.
    CameraDevice& device = *devices_.back();
    std::fprintf(stderr, "deviceBrowser:didAddDevice:moreComing: \n%s (%s)\n",
                 device.name().c_str(), device.address().port.c_str());
    if (delegate_) delegate_->deviceBrowserDidAddDevice(*this, device, i + 1 < added.size());
  }
}

} // namespace app
