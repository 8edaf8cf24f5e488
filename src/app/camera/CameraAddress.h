#pragma once

#include <string>

namespace app {

// Where a camera is reached: the camera library's model name and port path
// ("usb:001,004", "disk:/media/card", ...). Two devices are the same device when both agree.
struct CameraAddress {
  std::string model;
  std::string port;

  bool operator==(const CameraAddress&) const = default;
  auto operator<=>(const CameraAddress&) const = default;
};

} // namespace app
