/*
 * Draws a label in the middle of its height by shifting the drawing context and letting the base
 * class draw as usual. The text is measured at the view's width, its centred box is worked out,
 * and the distance from the top becomes the shift.
 */
#include "kit/VerticallyCenteredTextFieldCell.h"

#include "kit/Geometrics.h"

#include "platform/appkit/GraphicsContext.h"

namespace kit {

VerticallyCenteredTextFieldCell::VerticallyCenteredTextFieldCell(const appkit::Rect& frame)
    : appkit::TextField(frame) {}

appkit::Rect VerticallyCenteredTextFieldCell::centeredInteriorFrame(const appkit::Rect& frame,
                                                                    double naturalHeight) {
  // A height of 40 with text of 16 leaves 24, so the box starts 12 up. Taller text makes this
  // negative and overhangs equally at both ends.
  const double spare = frame.size.height - naturalHeight;
  return appkit::Rect(frame.origin.x, frame.origin.y + spare / 2, frame.size.width, naturalHeight);
}

void VerticallyCenteredTextFieldCell::drawRect(const appkit::Rect& dirtyRect,
                                               appkit::GraphicsContext& context) {
  // Editable fields keep the base class's text position.
  if (isEditable()) {
    appkit::TextField::drawRect(dirtyRect, context);
    return;
  }
  const appkit::Font& textFont = font();
  const double natural = stringValue().empty() ? 0
                                               : kit::heightForWidth(stringValue(), &textFont,
                                                                     bounds().size.width - 4);
  const appkit::Rect centered = centeredInteriorFrame(bounds(), natural);
  // The label lays its text out from the top: move that top down to the centred box's top.
  const double drop = bounds().size.height - (centered.origin.y + centered.size.height);
  context.saveGState();
  // Clipping comes before the shift, so the limit stays at the view's real bounds.
  context.clipToRect(bounds());
  context.translate(0, -drop);
  appkit::TextField::drawRect(dirtyRect, context);
  context.restoreGState();
}

} // namespace kit
