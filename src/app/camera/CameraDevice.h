#pragma once

#include "app/camera/CameraAddress.h"
#include "app/camera/CameraItem.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app {

class CameraDeviceDelegate;
class GPhotoCamera;

// A connected camera as the import window sees it: its name and capabilities, a session
// that lists its pictures, and downloads. Lives on the main thread; the camera itself is
// only talked to on the camera worker, and every answer comes back on the main thread.
// Destroying the device drops answers still on their way.
class CameraDevice {
public:
  // Device type bits as a device browser reports them; every device here is a camera.
  static constexpr unsigned kTypeCamera = 1;

  CameraDevice(CameraAddress address, std::vector<std::string> capabilities);
  ~CameraDevice();
  CameraDevice(const CameraDevice&) = delete;
  CameraDevice& operator=(const CameraDevice&) = delete;

  const std::string& name() const { return address_.model; }
  const CameraAddress& address() const { return address_; }
  unsigned type() const { return kTypeCamera; }
  const std::vector<std::string>& capabilities() const { return capabilities_; }
  bool canTakePicture() const { return has("ICCameraDeviceCanTakePicture"); }
  bool canDeleteOneFile() const { return has("ICCameraDeviceCanDeleteOneFile"); }

  CameraDeviceDelegate* delegate() const { return delegate_; }
  void setDelegate(CameraDeviceDelegate* delegate) { delegate_ = delegate; }

  // Opens the camera and lists its pictures; their metadata follows one by one.
  void requestOpenSession();
  const std::vector<CameraItem>& mediaFiles() const { return mediaFiles_; }

  // Copies the picture into a new private folder under its own name. The completion gets
  // the path of the file actually written, or an empty path and the reason.
  using DownloadCompletion = std::function<void(const std::string& path, const std::string& error)>;
  void requestDownloadFile(const CameraItem& item, DownloadCompletion completion);

private:
  bool has(const char* capability) const;
  void didListFiles(std::vector<CameraFileEntry> files);
  void readMetadataInBackground();
  void didReadMetadata(const CameraFileEntry& file, foundation::Dictionary metadata);
  void reportError(const std::string& message);
  // Queues `step` on the main thread, for this device if it still exists then.
  static void onMainThread(std::weak_ptr<CameraDevice*> device,
                           std::function<void(CameraDevice&)> step);

  CameraAddress address_;
  std::vector<std::string> capabilities_;
  CameraDeviceDelegate* delegate_ = nullptr;
  std::shared_ptr<GPhotoCamera> camera_; // used on the camera worker only
  std::vector<CameraItem> mediaFiles_;
  bool sessionRequested_ = false;
  // What the worker's answers hold on to: gone with the device, so late answers are dropped.
  std::shared_ptr<CameraDevice*> self_;
};

} // namespace app
