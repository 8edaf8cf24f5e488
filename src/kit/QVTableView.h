#pragma once

#include "platform/appkit/View.h"
#include "platform/foundation/NotificationCenter.h"

#include <cstdint>

namespace appkit {
class ClipView;
}

namespace kit {

class QVTableViewDataSource;
class QVTableViewDelegate;

// A one-row strip of equally wide cells, the document view of a scroll view. It asks its
// data source for the columns and shows the cells that cover the clip view's visible
// area; the cell of column i carries the tag i + 200. Every scroll of the clip view
// reloads the visible cells. A click reports its column to the delegate; a vertical
// wheel movement pages the strip by one cell. Cells stay owned by the data source:
// the strip hands them back (removes them) when it goes away. Main thread only.
class QVTableView : public appkit::View {
public:
  static constexpr int kFirstCellTag = 200;
  static constexpr double kMargin = 4;

  explicit QVTableView(const appkit::Rect& frame = {});
  ~QVTableView() override;

  QVTableViewDelegate* delegate() const { return delegate_; }
  void setDelegate(QVTableViewDelegate* delegate) { delegate_ = delegate; }
  QVTableViewDataSource* dataSource() const { return dataSource_; }
  void setDataSource(QVTableViewDataSource* dataSource) { dataSource_ = dataSource; }
  int64_t cellsCount() const { return cellsCount_; }
  void setCellsCount(int64_t count) { cellsCount_ = count; }

  // Drops the cells, sizes the strip to its columns and loads the visible cells again.
  void reloadData();
  // How many cells must be present to cover the visible area; 0 without a data source.
  int64_t visibleCellsCount();
  bool canScrollLeft() const;
  bool canScrollRight() const;
  // Move the clip view by one column (animated) when the strip is wider than it.
  void scrollLeft();
  void scrollRight();

  bool acceptsFirstResponder() const override { return true; }
  void drawRect(const appkit::Rect&, appkit::GraphicsContext&) override {}
  void mouseDown(const appkit::Event& event) override;
  void scrollWheel(const appkit::Event& event) override;
  void viewDidMoveToSuperview() override;

private:
  appkit::ClipView* clipView() const;
  void observeClipView();
  void boundsDidChange();
  // Width of column 0, the strip's unit; 0 when there is nothing to measure.
  int64_t unitWidth() const;
  double clipOriginX() const;
  void _removeAllCells();
  void _loadContentFrame();
  void _reloadVisibleCells();
  appkit::Rect _frameForCellAtIndex(int64_t index) const;
  void _addSubview(appkit::View* cell, const appkit::Rect& frame, int tag);
  bool cellCoversUnit(int tag, int64_t unit);
  void scrollByColumns(int direction);

  QVTableViewDelegate* delegate_ = nullptr;
  QVTableViewDataSource* dataSource_ = nullptr;
  int64_t cellsCount_ = 0;
  foundation::ObserverToken boundsObserver_;
};

} // namespace kit
