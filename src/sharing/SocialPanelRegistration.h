#pragma once

namespace sharing {

// Makes the share window's Twitter and Facebook buttons open their own panels.
class SocialPanelRegistration {
public:
  static void install();
};

} // namespace sharing
