#pragma once

#include "sharing/SharingServiceProtocol.h"

#include "platform/appkit/ViewController.h"

namespace sharing {

// The services of the share window, in the order of its buttons.
enum class SharingService { Mail, Twitter, Facebook, Tumblr, Flickr };

// A service panel: a view controller shown inside the share view, keeping the panel
// operations. Its view is kWidth × kHeight; the share window places it above its bottom row
// of buttons (and takes 150 points off its height in the smaller layout). Its delegates are never
// owned; a panel that goes away stops its request first and clears them, so no late reply reaches a
// freed owner.
class SharingServicePanel : public appkit::ViewController, public SharingServiceProtocol {
public:
  static constexpr double kWidth = 650;
  static constexpr double kHeight = 460;

  virtual SharingService service() const = 0;
  // A second view some panels add beside their own (taken away with the panel).
  virtual appkit::View* secondView() { return nullptr; }
  // Started once the panel's view is on screen (the Facebook panel checks its sign-in).
  virtual void run() {}
  // Forgets delegate and data source; called by the owner before it releases the panel.
  virtual void clearDelegates() = 0;
};

} // namespace sharing
