#pragma once

#include "platform/appkit/ClipView.h"

namespace appkit {

// A clip view with an optional border, scrolled by the wheel. Scroll bars are not drawn
// here: the scroller flags are kept for the skinned scrollers that callers add.
class ScrollView : public View {
public:
  enum class BorderType { None, Line, Bezel, Groove };

  explicit ScrollView(const Rect& frame = {});

  ClipView* contentView() const { return contentView_; }
  View* documentView() const { return contentView_->documentView(); }
  void setDocumentView(View* view) { contentView_->setDocumentView(view); }

  void setHasVerticalScroller(bool has) { hasVerticalScroller_ = has; }
  void setHasHorizontalScroller(bool has) { hasHorizontalScroller_ = has; }
  void setAutohidesScrollers(bool hides) { autohidesScrollers_ = hides; }
  void setBorderType(BorderType type);
  const Color& backgroundColor() const { return contentView_->backgroundColor(); }
  void setBackgroundColor(const Color& color) { contentView_->setBackgroundColor(color); }
  bool drawsBackground() const { return contentView_->drawsBackground(); }
  void setDrawsBackground(bool draws) { contentView_->setDrawsBackground(draws); }

  void scrollWheel(const Event& event) override;
  void drawRect(const Rect& dirtyRect, GraphicsContext& context) override;

private:
  void layoutContentView();

  ClipView* contentView_;
  bool hasVerticalScroller_ = false;
  bool hasHorizontalScroller_ = false;
  bool autohidesScrollers_ = false;
  BorderType borderType_ = BorderType::None;
  double lineScroll_ = 10;
};

} // namespace appkit
