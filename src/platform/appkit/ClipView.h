#pragma once

#include "platform/appkit/View.h"

namespace appkit {

// Shows part of its document view: moving the bounds origin scrolls. It is flipped when
// its document view is, and posts a bounds change on every scroll.
class ClipView : public View {
public:
  explicit ClipView(const Rect& frame = {});

  View* documentView() const { return documentView_; }
  // Takes the view; the previous document view is removed and destroyed.
  void setDocumentView(View* view);

  bool isFlipped() const override;
  const Color& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const Color& color);
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool draws);

  // The document's frame, and the part of it on view (both in this view's coordinates).
  Rect documentRect() const;
  Rect documentVisibleRect() const;
  // `origin` moved just enough to keep the bounds inside the document where possible.
  Point constrainBoundsOrigin(Point origin) const;
  void scrollToPoint(Point origin);

  void drawRect(const Rect& dirtyRect, GraphicsContext& context) override;

private:
  View* documentView_ = nullptr;
  Color backgroundColor_ = Color::white();
  bool drawsBackground_ = true;
};

} // namespace appkit
