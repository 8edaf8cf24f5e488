#pragma once

namespace services {

// The maker's news screen. There is no news source on this platform: preloading finds
// nothing and nothing is shown.
class QVNewsScreen {
public:
  static void preloadNewsAndShow(bool show);
  static int preloadCount();
};

} // namespace services
