#pragma once

#include <string>

namespace app {

class CameraDevice;

// What a camera tells its window, always on the main thread.
class CameraDeviceDelegate {
public:
  virtual ~CameraDeviceDelegate() = default;
  virtual void deviceDidEncounterError(CameraDevice& device, const std::string& message) {}
  // The list of pictures was read, or a picture's metadata arrived.
  virtual void cameraDeviceDidChangeContents(CameraDevice& device) {}
};

} // namespace app
