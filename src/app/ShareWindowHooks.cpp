/*
 * Keeps one replaceable factory for the whole program and makes share windows through it, handing
 * each new window to the caller as its owner.
 */
#include "app/ShareWindowHooks.h"

namespace app {

namespace {

// A function-local static is built on first use, so a factory can be installed even during static
// initialisation.
ShareWindowHooks::Factory& factory() {
  static ShareWindowHooks::Factory installed;
  return installed;
}

} // namespace

void ShareWindowHooks::setFactory(Factory newFactory) {
  factory() = std::move(newFactory);
}

bool ShareWindowHooks::isInstalled() {
  return bool(factory());
}

std::unique_ptr<ShareWindow>
ShareWindowHooks::makeShareWindow(ImagePtr image, kit::QVWindowControllerDelegate* delegate) {
  if (!factory()) return nullptr;
  return factory()(std::move(image), delegate);
}

} // namespace app
