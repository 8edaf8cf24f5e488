#pragma once

#include "platform/appkit/Control.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kit {

// A row of page dots, 2 points apart, each drawn from an image; a click on a dot selects
// it and sends the action.
class QVPageControl : public appkit::Control {
public:
  static constexpr const char* kDefaultBackgroundImage = "paging";
  static constexpr const char* kDefaultSelectedBackgroundImage = "paging_active";
  static constexpr double kDotSpacing = 2;
  // Observers hear "numberOfItems" and "selectedIndex" after those change.
  using Observer = std::function<void(const std::string& key)>;

  explicit QVPageControl(const appkit::Rect& frame = {});

  long numberOfItems() const { return numberOfItems_; }
  void setNumberOfItems(long count);
  long selectedIndex() const { return selectedIndex_; }
  void setSelectedIndex(long index);

  std::shared_ptr<graphics::NSImage> backgroundImage() const;
  void setBackgroundImage(std::shared_ptr<graphics::NSImage> image);
  std::shared_ptr<graphics::NSImage> selectedBackgroundImage() const;
  void setSelectedBackgroundImage(std::shared_ptr<graphics::NSImage> image);

  appkit::Rect rectForItemIndex(long index) const;
  appkit::Size intrinsicContentSize() const;

  int addObserver(Observer observer);
  void removeObserver(int token);

  void drawRect(const appkit::Rect& dirtyRect, appkit::GraphicsContext& context) override;
  void mouseDown(const appkit::Event& event) override;

private:
  void notify(const std::string& key);

  long numberOfItems_ = 0;
  long selectedIndex_ = 0;
  std::shared_ptr<graphics::NSImage> backgroundImage_;
  std::shared_ptr<graphics::NSImage> selectedBackgroundImage_;
  std::map<int, Observer> observers_;
  int nextObserverToken_ = 1;
};

// Dot `index`'s rectangle in a row of dots `dotSize` large, 2 points apart.
appkit::Rect pageDotRect(long index, appkit::Size dotSize);
// The width and height of a row of `count` such dots.
appkit::Size pageDotsSize(long count, appkit::Size dotSize);
// The dot under `x` (in the row's coordinates), or -1 between or beside the dots.
long pageDotAt(appkit::Point point, long count, appkit::Size dotSize);

} // namespace kit
