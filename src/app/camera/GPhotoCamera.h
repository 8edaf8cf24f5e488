#pragma once

#include "app/camera/CameraAddress.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _Camera;
struct _GPContext;

namespace app {

// One file on a camera as the camera library lists it.
struct CameraFileEntry {
  std::string folder;
  std::string name;
  uint64_t size = 0;
  bool locked = false; // the camera does not allow deleting it
};

// A blocking session with one camera through libgphoto2. Every call may take long and must
// run on the camera worker, never on the main thread. Failures answer false or nothing and
// set `error` to a sentence for the user.
class GPhotoCamera {
public:
  // The cameras connected now (what the library detects on its ports).
  static std::vector<CameraAddress> autodetect(std::string* error);
  // The capability names of a model, as the device browser reports them
  // ("ICCameraDeviceCanTakePicture", ...).
  static std::vector<std::string> capabilitiesOfModel(const std::string& model);

  explicit GPhotoCamera(CameraAddress address);
  ~GPhotoCamera();
  GPhotoCamera(const GPhotoCamera&) = delete;
  GPhotoCamera& operator=(const GPhotoCamera&) = delete;

  bool open(std::string* error);
  bool isOpen() const { return camera_ != nullptr; }
  // Every file in every folder, depth first in the camera's own order.
  std::optional<std::vector<CameraFileEntry>> listFiles(std::string* error);
  // The file's metadata as "{Exif}" and "{TIFF}" dictionaries: from the EXIF block when the
  // camera can give it alone, else from the whole file when that is not too large.
  foundation::Dictionary metadata(const CameraFileEntry& file);
  std::optional<foundation::Data> fileData(const CameraFileEntry& file, std::string* error);

private:
  void listFolder(const std::string& folder, int depth, std::vector<CameraFileEntry>& files,
                  std::string* error);
  std::optional<foundation::Data> fetch(const CameraFileEntry& file, int type, std::string* error);

  CameraAddress address_;
  _Camera* camera_ = nullptr;
  _GPContext* context_ = nullptr;
};

} // namespace app
