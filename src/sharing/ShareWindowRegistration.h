#pragma once

namespace sharing {

// Makes the main window's share entries open this layer's share window, and keeps the
// panels' passwords and tokens in the secret store.
class ShareWindowRegistration {
public:
  static void install();
};

} // namespace sharing
