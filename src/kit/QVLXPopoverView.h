#pragma once

#include "kit/QVPopoverTableView.h"
#include "platform/appkit/View.h"
#include "platform/foundation/NotificationCenter.h"

#include <cstdint>
#include <map>
#include <memory>

namespace appkit {
class ScrollView;
}

namespace kit {

class QVPopoverViewCell;
class QVPopoverViewDataSource;
class QVPopoverViewDelegate;

// A dark, rounded, single-column list floating over a window: a transparent view over the
// window's content that shows the list at `tableViewOrigin`. The row under the mouse is
// highlighted, the current choice carries a check mark. A click on a row reports it; that
// click, a mouse-down outside the list, or "kWindowDidResize" asks the delegate to take
// the pop-over away. Set the data source and delegate, add the pop-over, then `show`.
// The list stays within the pop-over's bounds: a long one scrolls, by the wheel or by the
// arrow keys, which move the highlight; Return chooses the highlighted row, Escape closes.
class QVLXPopoverView : public appkit::View, private QVPopoverTableView::Source {
public:
  static constexpr const char* kWindowDidResizeNotification = "kWindowDidResize";
  static constexpr const char* kSeparatorImage = "title_stroke";
  static constexpr const char* kColumnIdentifier = "firstColumn";

  // Plain view: no shadow, cell cache or observer.
  explicit QVLXPopoverView(const appkit::Rect& frame);
  // `frame` is usually the window content view's frame.
  QVLXPopoverView(const appkit::Rect& frame, appkit::Point tableViewOrigin);
  ~QVLXPopoverView() override;

  appkit::Point tableViewOrigin() const { return tableViewOrigin_; }
  void setTableViewOrigin(appkit::Point origin) { tableViewOrigin_ = origin; }
  QVPopoverTableView* tableView() const { return tableView_; }
  appkit::ScrollView* scrollView() const { return scrollView_; }
  QVPopoverViewDataSource* dataSource() const { return dataSource_; }
  void setDataSource(QVPopoverViewDataSource* dataSource) { dataSource_ = dataSource; }
  QVPopoverViewDelegate* delegate() const { return delegate_; }
  void setDelegate(QVPopoverViewDelegate* delegate) { delegate_ = delegate; }
  // The row under the mouse, -1 when none.
  int64_t trackingCellIndex() const { return trackingCellIndex_; }
  // The row's cell, built on first request.
  QVPopoverViewCell* cellForRow(int64_t row);

  // Builds and shows the list.
  void show();

  // Adds a pop-over over the whole of `host` with its table at `origin` (in `host`'s
  // coordinates) and shows it; the owner gives its rows and hears the choice.
  static QVLXPopoverView* presentIn(appkit::View& host, appkit::Point origin,
                                    QVPopoverViewDataSource* dataSource,
                                    QVPopoverViewDelegate* delegate);
  // Takes a pop-over away at once: it asks its owner nothing more and is deleted once the
  // event that closed it is done. Nothing happens for nullptr.
  static void dismiss(QVLXPopoverView* popover);
  // Stops listening and asks the delegate to take the pop-over away.
  void clickedAction();

  bool acceptsFirstResponder() const override { return true; }
  void mouseDown(const appkit::Event& event) override;
  void rightMouseDown(const appkit::Event& event) override;
  void mouseDragged(const appkit::Event&) override {}
  void mouseUp(const appkit::Event&) override {}
  void mouseEntered(const appkit::Event& event) override;
  void mouseMoved(const appkit::Event& event) override;
  void mouseExited(const appkit::Event& event) override;
  void keyDown(const appkit::Event& event) override;

private:
  void _initialize();
  appkit::Rect listFrame(int64_t rowCount, int64_t cellHeight, int64_t width);
  appkit::Rect fittedInBounds(appkit::Rect list) const;
  void trackRow(int64_t row);
  void scrollRowToVisible(int64_t row);
  void chooseTrackedRow();
  void buildScrollView(const appkit::Rect& frame);
  void buildTableView(int64_t cellHeight, int64_t width, double contentHeight);
  void requestRelease();
  void releaseIfOutside(const appkit::Event& event);
  void deselectAll();

  int64_t numberOfRowsInTableView(QVPopoverTableView& tableView) override;
  QVPopoverViewCell* tableViewDataCellForRow(QVPopoverTableView& tableView, int64_t row) override;
  bool tableViewShouldSelectRow(QVPopoverTableView& tableView, int64_t row) override;

  appkit::ScrollView* scrollView_ = nullptr;
  QVPopoverTableView* tableView_ = nullptr;
  appkit::Point tableViewOrigin_;
  int64_t maxPopoverHeight_ = 0;
  QVPopoverViewDataSource* dataSource_ = nullptr;
  QVPopoverViewDelegate* delegate_ = nullptr;
  std::map<int64_t, std::unique_ptr<QVPopoverViewCell>> cells_;
  int64_t trackingCellIndex_ = -1;
  foundation::ObserverToken resizeObserver_;
  int trackingTag_ = 0;
};

} // namespace kit
