/*
 * Builds the white rounded cards that hold the gallery's samples, and the captions inside them.
 * makePanel's view paints card and title band from its bounds each time it draws, while the title
 * text is a label laid over the band as a subview. Coordinates are y-up, so the title takes the
 * high end of y and contentArea keeps its origin at 0.
 */
#include "GalleryPanel.h"

#include "SketchView.h"

#include "platform/appkit/BezierPath.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/TextField.h"

using namespace appkit;

namespace gallery {

View* makePanel(const Rect& frame, const std::string& title) {
  auto* panel = new SketchView(frame, [](GraphicsContext& c, const Rect& bounds) {
    // Inset by 1 so that the outline, centred on the path, is not cut off at the view's edge.
    BezierPath card = BezierPath::roundedRect(bounds.inset(1, 1), 8, 8);
    c.setFillColor(Color::white());
    card.fill(c);
    c.setStrokeColor({0.7, 0.72, 0.78, 1});
    card.stroke(c);
    c.setFillColor({0.93, 0.94, 0.97, 1});
    // In a panel 220 high the band runs from y = 195 to 219, meeting the card's inset top edge.
    BezierPath band = BezierPath::roundedRect(
        Rect(1, bounds.height() - kTitleHeight - 1, bounds.width() - 2, kTitleHeight), 8, 8);
    band.fill(c);
  });
  auto* label = TextField::labelWithString(
      title, Rect(8, frame.size.height - kTitleHeight + 2, frame.size.width - 16, 18));
  label->setFont(Font::boldSystemFontOfSize(12));
  label->setTextColor({0.15, 0.18, 0.3, 1});
  panel->addSubview(label);
  return panel;
}

Rect contentArea(const View& panel) {
  const Rect b = panel.bounds();
  return Rect(0, 0, b.width(), b.height() - kTitleHeight);
}

TextField* addCaption(View& parent, const Rect& frame, const std::string& text, double size,
                      Color color) {
  TextField* label = TextField::labelWithString(text, frame);
  label->setFont(Font::systemFontOfSize(size));
  label->setTextColor(color);
  parent.addSubview(label);
  return label;
}

} // namespace gallery
