#pragma once

#include "kit/QVPopoverViewDataSource.h"
#include "kit/QVPopoverViewDelegate.h"

#include <QPointer>

#include <functional>
#include <string>
#include <vector>

namespace appkit {
class View;
}
namespace kit {
class QVLXPopoverView;
}

namespace app {

// The share pop-over: a list of share targets that drops from the Share button. Picking a
// target or clicking elsewhere closes it.
class QVShareViewController : public kit::QVPopoverViewDataSource,
                              public kit::QVPopoverViewDelegate {
public:
  static constexpr int64_t kCellHeight = 24;
  static constexpr int64_t kWidth = 180;

  QVShareViewController() = default;
  ~QVShareViewController() override;

  // The targets' titles, in order; `choose` gets the index of the one picked.
  void setTargets(std::vector<std::string> titles) { titles_ = std::move(titles); }
  const std::vector<std::string>& targets() const { return titles_; }
  void setChooseHandler(std::function<void(size_t index)> handler) {
    chooseHandler_ = std::move(handler);
  }
  // Runs whenever the pop-over goes away.
  void setCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }

  // Shows the list under `anchor`, over `host` (the window's content view); a second call
  // while shown closes it.
  void showFromView(appkit::View& anchor, appkit::View& host);
  bool isShown() const { return !popover_.isNull(); }
  kit::QVLXPopoverView* popover() const { return popover_; }
  void close();

  int64_t qvPopoverViewTableCellHeight() override { return kCellHeight; }
  int64_t qvPopoverViewTableViewWidth() override { return kWidth; }
  std::vector<std::string> qvPopoverViewTableViewCellsArray() override { return titles_; }
  int64_t qvPopoverViewSelectedCellIndex() override { return -1; }
  int64_t qvPopoverViewMaxPopoverHeight() override { return 800; }
  appkit::Font qvPopoverViewFont() override;
  void qvPopoverViewDidSelectCellAtIndex(kit::QVLXPopoverView& popover, int64_t row) override;
  void qvPopoverViewWantsRelease(kit::QVLXPopoverView& popover, bool release) override;
  bool qvPopoverViewHasBottomSeparatorAtIndex(kit::QVLXPopoverView&, int64_t) override {
    return false;
  }

private:
  std::vector<std::string> titles_;
  std::function<void(size_t)> chooseHandler_;
  std::function<void()> closeHandler_;
  QPointer<kit::QVLXPopoverView> popover_;
};

} // namespace app
