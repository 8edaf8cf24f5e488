#pragma once

#include "platform/appkit/View.h"

#include <cstdint>
#include <functional>

namespace kit {

class QVPopoverViewCell;

// The single-column list inside a pop-over: rows from the top, each drawn by a
// QVPopoverViewCell that its source hands out. A click asks the source whether the row may
// be selected, and the release sends the action. Main thread only.
class QVPopoverTableView : public appkit::View {
public:
  // What the pop-over answers for its list.
  class Source {
  public:
    virtual ~Source() = default;
    virtual int64_t numberOfRowsInTableView(QVPopoverTableView& tableView) = 0;
    virtual QVPopoverViewCell* tableViewDataCellForRow(QVPopoverTableView& tableView,
                                                       int64_t row) = 0;
    virtual bool tableViewShouldSelectRow(QVPopoverTableView& tableView, int64_t row) = 0;
  };

  explicit QVPopoverTableView(const appkit::Rect& frame = {});

  Source* source() const { return source_; }
  void setSource(Source* source) { source_ = source; }
  void setAction(std::function<void()> action) { action_ = std::move(action); }

  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height);
  void setIntercellSpacing(appkit::Size spacing);
  appkit::Color backgroundColor() const { return background_; }
  void setBackgroundColor(const appkit::Color& color);

  int64_t selectedRow() const { return selectedRow_; }
  // Selects one row (-1: none), replacing the selection; may come before the reload.
  void selectRow(int64_t row);
  // Asks the source again and lays the rows out; the list grows to hold them all.
  void reloadData();
  // The row at a point in the list's coordinates, or -1 (also below the last row).
  int64_t rowAtPoint(appkit::Point point) const;
  appkit::Rect rectOfRow(int64_t row) const;

  bool isFlipped() const override { return true; }
  void drawRect(const appkit::Rect& dirtyRect, appkit::GraphicsContext& context) override;
  void mouseDown(const appkit::Event& event) override;
  void mouseDragged(const appkit::Event&) override {}
  void mouseUp(const appkit::Event& event) override;

private:
  void tile();

  Source* source_ = nullptr;
  std::function<void()> action_;
  double rowHeight_ = 17;
  appkit::Size spacing_{3, 2};
  appkit::Color background_ = appkit::Color::white();
  int64_t rows_ = 0;
  int64_t selectedRow_ = -1;
  bool pressed_ = false;
};

} // namespace kit
