#pragma once

namespace sharing {

// What an editor needs to share, wherever it runs (the program, or the photo library's
// editing extension): preset sharing, the share window and its panels, the framework's
// notices shown in the active window, and the sign-in callbacks the desktop hands over.
// Call once the widget application exists, before any share begins (in the program, early,
// while it has one thread); later calls do nothing.
class SharingInstallation {
public:
  static void install();
};

} // namespace sharing
