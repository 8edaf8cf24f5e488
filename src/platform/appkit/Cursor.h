#pragma once

#include "platform/appkit/AppKitTypes.h"
#include "platform/graphics/NSImage.h"

#include <QCursor>

#include <memory>

namespace appkit {

// A mouse cursor: one of the standard shapes or a picture with a hot spot (measured from
// the picture's top-left corner). Cursors are shared objects compared by identity: the
// standard ones are made once, so `currentCursor() == Cursor::arrowCursor()` works.
// Main thread only.
class Cursor : public std::enable_shared_from_this<Cursor> {
public:
  using Ref = std::shared_ptr<const Cursor>;

  static Ref create(std::shared_ptr<graphics::NSImage> image, Point hotSpot);

  static Ref arrowCursor();
  static Ref IBeamCursor();
  static Ref crosshairCursor();
  static Ref openHandCursor();
  static Ref closedHandCursor();
  static Ref pointingHandCursor();
  static Ref resizeLeftRightCursor();
  static Ref resizeUpDownCursor();
  static Ref operationNotAllowedCursor();

  // The cursor last set (the arrow before any).
  static Ref currentCursor();
  // Makes this the cursor of every window of the application.
  void set() const;

  // Hiding nests: each hide needs an unhide.
  static void hide();
  static void unhide();
  static bool isHidden();

  const std::shared_ptr<graphics::NSImage>& image() const { return image_; }
  Point hotSpot() const { return hotSpot_; }
  QCursor qtCursor() const;

  // Public for make_shared; use create() or the standard cursors.
  Cursor(Qt::CursorShape shape, std::shared_ptr<graphics::NSImage> image, Point hotSpot);

private:
  static void applyToWindows();

  Qt::CursorShape shape_;
  std::shared_ptr<graphics::NSImage> image_;
  Point hotSpot_;
};

} // namespace appkit
