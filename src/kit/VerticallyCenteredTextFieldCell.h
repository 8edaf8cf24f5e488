#pragma once

#include "platform/appkit/TextField.h"

namespace kit {

// A label whose text sits in the vertical middle of its frame rather than at its top.
class VerticallyCenteredTextFieldCell : public appkit::TextField {
public:
  explicit VerticallyCenteredTextFieldCell(const appkit::Rect& frame = {});

  // The text's natural-height box moved to the middle of `frame`.
  static appkit::Rect centeredInteriorFrame(const appkit::Rect& frame, double naturalHeight);

  void drawRect(const appkit::Rect& dirtyRect, appkit::GraphicsContext& context) override;
};

} // namespace kit
