#pragma once

namespace sharing {

// Makes the main window's share entries open this layer's share window.
class ShareWindowRegistration {
public:
  static void install();
};

} // namespace sharing
