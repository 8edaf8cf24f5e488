#pragma once

#include "platform/appkit/Control.h"
#include "platform/appkit/ImageView.h"

#include <QPointer>

namespace kit {

// The skinned scroll bar of the canvas and of the mask painter. The value (0 to 1) places
// the knob: at the left end, or at the top of a vertical bar, for 0. The bar is
// horizontal when its bounds are wider than high. It draws no background of its own
// and no line arrows: its whole length is the knob slot. Drawn in flipped space, as
// scroll bars are (a vertical bar's value grows downwards).
class QVScroller : public appkit::Control {
public:
  enum class Part {
    NoPart,
    DecrementPage,
    Knob,
    IncrementPage,
    DecrementLine,
    IncrementLine,
    KnobSlot
  };

  static constexpr const char* kBackImage = "scroll_back";
  static constexpr const char* kBackImageVertical = "scroll_back_vert";
  static constexpr const char* kSlotPrefix = "scroll_bar_";
  static constexpr const char* kKnobPrefix = "scroll_btn_";
  // The thickness a scroller loaded from a window file gives itself.
  static constexpr double kThickness = 27;

  explicit QVScroller(const appkit::Rect& frame = {});

  // The width reported for layout (the scroller's own frame may be thicker).
  static double scrollerWidth() { return 13.0; }
  static double scrollerWidthForControlSize(int controlSize) { return 13.0; }

  // The set-up a window file gives: 27 points thick, and the back image over the whole
  // bounds, shown only while the scroller is disabled.
  void awakeFromNib();
  appkit::ImageView* backSubview() const { return backSubview_.data(); }

  bool isFlipped() const override { return true; }
  bool isVertical() const;

  // Clamped to 0..1.
  void setDoubleValue(double value) override;
  double knobProportion() const { return knobProportion_; }
  void setKnobProportion(double proportion);
  // The part last clicked or dragged; the action reads it.
  Part hitPart() const { return hitPart_; }
  // In the scroller's own (flipped) coordinates; empty for the line arrows, which this
  // scroller has not.
  appkit::Rect rectForPart(Part part) const;
  Part testPart(appkit::Point point) const;

  void setEnabled(bool enabled) override;
  void checkSpaceForParts();

  void drawRect(const appkit::Rect& dirtyRect, appkit::GraphicsContext& context) override;
  void drawKnobSlotInRect(const appkit::Rect& slotRect, bool highlight,
                          appkit::GraphicsContext& context);
  void drawKnob(appkit::GraphicsContext& context);

  void mouseDown(const appkit::Event& event) override;
  void mouseDragged(const appkit::Event& event) override;
  void mouseUp(const appkit::Event& event) override;

private:
  void drawParts(appkit::GraphicsContext& context, const appkit::Rect& rect,
                 const std::string& start, const std::string& center, const std::string& end);
  // Length of the slot along the axis, and a point's position along it.
  double slotLength() const;
  double knobLength() const;
  double along(appkit::Point point) const;
  void refreshBackSubview();

  double knobProportion_ = 0;
  Part hitPart_ = Part::NoPart;
  double dragOffset_ = 0; // where in the knob the drag took hold
  bool tracking_ = false;
  QPointer<appkit::ImageView> backSubview_;
};

// Compares the running system's version with a dotted version: 1 when the system is
// later, 0 when equal, -1 when earlier.
int currentVersionCompare(const std::string& version);

} // namespace kit
