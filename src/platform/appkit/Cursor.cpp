/*
 * Keeps one current cursor and one hide count for the whole application and pushes the outcome to
 * its Qt windows. Setting, hiding and unhiding change that state first and then call
 * applyToWindows, which picks a blank cursor or the Qt form of the current one. Standard shapes go
 * to Qt as they are; a picture is turned into a pixmap each time its Qt form is asked for.
 */
#include "platform/appkit/Cursor.h"

#include "platform/appkit/QtBridge.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include <cmath>

namespace appkit {
namespace {

// Null until a cursor is set or currentCursor fills in the arrow.
Cursor::Ref& current() {
  static Cursor::Ref cursor;
  return cursor;
}

int& hideLevel() {
  static int level = 0;
  return level;
}

Cursor::Ref standard(Qt::CursorShape shape) {
  return std::make_shared<Cursor>(shape, nullptr, Point{});
}

} // namespace

Cursor::Cursor(Qt::CursorShape shape, std::shared_ptr<graphics::NSImage> image, Point hotSpot)
    : shape_(shape), image_(std::move(image)), hotSpot_(hotSpot) {}

Cursor::Ref Cursor::create(std::shared_ptr<graphics::NSImage> image, Point hotSpot) {
  if (!image) return arrowCursor();
  return std::make_shared<Cursor>(Qt::BitmapCursor, std::move(image), hotSpot);
}

// The static inside each generated function is what keeps one object per shape.
#define LUMI_STANDARD_CURSOR(name, shape)                                                          \
  Cursor::Ref Cursor::name() {                                                                     \
    static const Ref cursor = standard(shape);                                                     \
    return cursor;                                                                                 \
  }
LUMI_STANDARD_CURSOR(arrowCursor, Qt::ArrowCursor)
LUMI_STANDARD_CURSOR(IBeamCursor, Qt::IBeamCursor)
LUMI_STANDARD_CURSOR(crosshairCursor, Qt::CrossCursor)
LUMI_STANDARD_CURSOR(openHandCursor, Qt::OpenHandCursor)
LUMI_STANDARD_CURSOR(closedHandCursor, Qt::ClosedHandCursor)
LUMI_STANDARD_CURSOR(pointingHandCursor, Qt::PointingHandCursor)
LUMI_STANDARD_CURSOR(resizeLeftRightCursor, Qt::SizeHorCursor)
LUMI_STANDARD_CURSOR(resizeUpDownCursor, Qt::SizeVerCursor)
LUMI_STANDARD_CURSOR(operationNotAllowedCursor, Qt::ForbiddenCursor)
#undef LUMI_STANDARD_CURSOR

Cursor::Ref Cursor::currentCursor() {
  if (!current()) current() = arrowCursor();
  return current();
}

QCursor Cursor::qtCursor() const {
  if (shape_ != Qt::BitmapCursor || !image_) return QCursor(shape_);
  const QImage bitmap = toQImage(*image_);
  // A picture that yields no bitmap falls back to the arrow.
  if (bitmap.isNull()) return QCursor(Qt::ArrowCursor);
  const Size size = image_->size();
  // The bitmap is scaled to the size the image reports, whatever its own pixel count, with at
  // least 1 pixel a side so that a tiny picture does not give an empty pixmap.
  const int width = std::max(1, int(std::lround(size.width)));
  const int height = std::max(1, int(std::lround(size.height)));
  QPixmap pixmap = QPixmap::fromImage(
      bitmap.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  return QCursor(pixmap, int(std::lround(hotSpot_.x)), int(std::lround(hotSpot_.y)));
}

void Cursor::set() const {
  // Needs a shared_ptr owner, which create() and the standard cursors provide; on a cursor built
  // directly this throws std::bad_weak_ptr.
  current() = shared_from_this();
  applyToWindows();
}

void Cursor::hide() {
  ++hideLevel();
  applyToWindows();
}

void Cursor::unhide() {
  // An unhide with no hide before it is ignored; a negative level would swallow the next hide.
  if (hideLevel() > 0) --hideLevel();
  applyToWindows();
}

bool Cursor::isHidden() {
  return hideLevel() > 0;
}

void Cursor::applyToWindows() {
  // Widgets exist only under a QApplication. Without one the new state is kept and no window is
  // touched.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  const QCursor cursor = isHidden() ? QCursor(Qt::BlankCursor) : currentCursor()->qtCursor();
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isWindow()) window->setCursor(cursor);
}

} // namespace appkit
