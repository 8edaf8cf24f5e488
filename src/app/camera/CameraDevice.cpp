/*
 * Holds the main-thread state of one camera and sends the slow camera calls to the worker. A
 * request posts a task that carries the camera and a weak reference to self_; the answer returns
 * through onMainThread, which drops it if the device is gone. Opening a session lists the files,
 * tells the delegate and then queues a metadata read for each picture, whose answer fills in the
 * matching item. A download leaves the list alone and answers through its completion.
 */
#include "app/camera/CameraDevice.h"

#include "app/camera/CameraDeviceDelegate.h"
#include "app/camera/CameraWorker.h"
#include "app/camera/GPhotoCamera.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PrivateTempFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace app {

namespace fs = std::filesystem;
using foundation::MainThread;

namespace {

// A camera's file name used as a file name here: never a path, never hidden or empty.
std::string safeFileName(const std::string& name) {
  std::string safe;
  for (char c : name)
    safe += (c == '/' || c == '\0') ? '_' : c;
  // Leading dots go after the slashes are replaced: "../a.jpg" becomes ".._a.jpg" and then
  // "_a.jpg", while a name of dots alone ends up empty and becomes "photo".
  while (!safe.empty() && safe.front() == '.')
    safe.erase(safe.begin());
  return safe.empty() ? "photo" : safe;
}

bool writeNewFile(const fs::path& path, const foundation::Data& bytes, std::string* error) {
  // O_EXCL makes the call fail if the name already exists, so no existing file is overwritten;
  // mode 0600 gives access to the owner only.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "The picture cannot be written: " + std::string(std::strerror(errno)) + ".";
    return false;
  }
  size_t written = 0;
  // One write may take only part of the data, so the loop continues from `written`; an interrupted
  // call is repeated, and any other failure ends the loop with `written` short.
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += size_t(n);
  }
  // close() can report a late write error, so it counts towards success. It runs here only if all
  // bytes were written; otherwise the branch below closes the descriptor.
  const bool complete = written == bytes.size() && close(fd) == 0;
  if (!complete) {
    if (written != bytes.size()) close(fd);
    unlink(path.c_str());
    *error = "The picture cannot be written: " + std::string(std::strerror(errno)) + ".";
  }
  return complete;
}

// Runs on the camera worker: reads the picture and writes it where nothing else can be.
std::string download(GPhotoCamera& camera, const CameraFileEntry& file, std::string* error) {
  // The picture is read before the folder is made, so a failed read leaves no empty folder behind.
  const std::optional<foundation::Data> bytes = camera.fileData(file, error);
  if (!bytes) return {};
  const fs::path folder = foundation::PrivateTempFolder::createUniqueFolder("camera-import");
  if (folder.empty()) {
    *error = "There is no private folder to download the picture into.";
    return {};
  }
  const fs::path path = folder / safeFileName(file.name);
  return writeNewFile(path, *bytes, error) ? path.string() : std::string();
}

} // namespace

// camera_ is built from the member address_, which is declared earlier and so already set; the
// parameter has been moved from by then.
CameraDevice::CameraDevice(CameraAddress address, std::vector<std::string> capabilities)
    : address_(std::move(address)), capabilities_(std::move(capabilities)),
      camera_(std::make_shared<GPhotoCamera>(address_)),
      self_(std::make_shared<CameraDevice*>(this)) {}

CameraDevice::~CameraDevice() {
  // The last reference goes on the worker, so closing the camera runs there too.
  CameraWorker::shared().post([camera = std::move(camera_)] {});
}

void CameraDevice::onMainThread(std::weak_ptr<CameraDevice*> device,
                                std::function<void(CameraDevice&)> step) {
  MainThread::perform([device = std::move(device), step = std::move(step)] {
    // The lock is tried when the step runs, not when it is queued. It keeps only the pointer's
    // holder alive, not the device, so devices must be destroyed on the main thread, where no step
    // can be halfway through.
    if (std::shared_ptr<CameraDevice*> alive = device.lock()) step(**alive);
  });
}

bool CameraDevice::has(const char* capability) const {
  return std::find(capabilities_.begin(), capabilities_.end(), capability) != capabilities_.end();
}

void CameraDevice::requestOpenSession() {
  // Repeated calls do nothing while a listing is under way or after it has succeeded; a failed one
  // clears the flag, so the session can be requested again.
  if (sessionRequested_) return;
  sessionRequested_ = true;
  CameraWorker::shared().post([device = std::weak_ptr(self_), camera = camera_] {
    std::string error;
    std::optional<std::vector<CameraFileEntry>> files = camera->listFiles(&error);
    onMainThread(device, [files = std::move(files), error](CameraDevice& self) mutable {
      if (!files) {
        self.sessionRequested_ = false;
        self.reportError(error);
        return;
      }
      self.didListFiles(std::move(*files));
    });
  });
}

void CameraDevice::didListFiles(std::vector<CameraFileEntry> files) {
  mediaFiles_.clear();
  for (auto& file : files)
    mediaFiles_.push_back(CameraItem{std::move(file), {}});
  // The delegate hears of the list before any metadata is read, so the pictures can be shown at
  // once with empty metadata.
  if (delegate_) delegate_->cameraDeviceDidChangeContents(*this);
  readMetadataInBackground();
}

void CameraDevice::readMetadataInBackground() {
  for (const CameraItem& item : mediaFiles_) {
    // Each picture gets its own task, so that an urgent download can run between two reads instead
    // of waiting for all of them.
    CameraWorker::shared().post(
        [device = std::weak_ptr(self_), camera = camera_, file = item.file] {
          // Reads still queued for a destroyed device end here without touching the camera.
          if (device.expired()) return;
          foundation::Dictionary metadata = camera->metadata(file);
          onMainThread(device, [file, metadata = std::move(metadata)](CameraDevice& self) mutable {
            self.didReadMetadata(file, std::move(metadata));
          });
        });
  }
}

void CameraDevice::didReadMetadata(const CameraFileEntry& file, foundation::Dictionary metadata) {
  for (CameraItem& item : mediaFiles_) {
    // Folder and name are compared together, since two folders may hold files of the same name. An
    // answer that matches no item is dropped.
    if (item.file.folder == file.folder && item.file.name == file.name) {
      item.metadata = std::move(metadata);
      if (delegate_) delegate_->cameraDeviceDidChangeContents(*this);
      return;
    }
  }
}

// The item's file entry is copied into the task, so `item` need not outlive the call. If the
// device is destroyed before the answer arrives, `completion` is not called.
void CameraDevice::requestDownloadFile(const CameraItem& item, DownloadCompletion completion) {
  CameraWorker::shared().postUrgent([device = std::weak_ptr(self_), camera = camera_,
                                     file = item.file, completion = std::move(completion)] {
    std::string error;
    std::string path = download(*camera, file, &error);
    onMainThread(device, [completion, path, error](CameraDevice&) { completion(path, error); });
  });
}

void CameraDevice::reportError(const std::string& message) {
  if (delegate_) delegate_->deviceDidEncounterError(*this, message);
}

} // namespace app
