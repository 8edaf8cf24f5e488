#pragma once

#include <functional>
#include <string>
#include <vector>

namespace services {

// The maker's application launcher. When the launcher wants the current photo it calls
// the image-prepare block with a completion that takes the exported files' paths.
class QVDockstrip {
public:
  using Completion = std::function<void(const std::vector<std::string>& paths)>;
  using PrepareBlock = std::function<void(Completion completion)>;

  static void start();
  static bool isStarted();
  static void setImagePrepareBlock(PrepareBlock block);
  static PrepareBlock imagePrepareBlock();
  // Shows the launcher; this platform has no launcher window, so nothing appears.
  static void showDockstripWindow(void* sender);
};

} // namespace services
