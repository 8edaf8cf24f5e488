/*
 * Draws a row of equally large dots from images and turns a click on a dot into a selection and an
 * action. Drawing and hit testing both go through pageDotRect, with the normal image giving the
 * dot size, so picture and clickable area agree. The setters for count and index store the new
 * value, tell the observers, then ask for a redraw.
 */
#include "kit/QVPageControl.h"

#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"

#include <algorithm>

namespace kit {

using appkit::Point;
using appkit::Rect;
using appkit::Size;

Rect pageDotRect(long index, Size dotSize) {
  const double i = double(index);
  return Rect(i * dotSize.width + QVPageControl::kDotSpacing * i, 0, dotSize.width, dotSize.height);
}

// There is one gap fewer than dots: three dots 10 wide need 30 + 2 * 2 = 34. Without the early
// return a count of zero would give a width of -2.
Size pageDotsSize(long count, Size dotSize) {
  if (count <= 0) return Size(0, dotSize.height);
  return Size(dotSize.width * double(count) + QVPageControl::kDotSpacing * double(count - 1),
              dotSize.height);
}

// Tests each dot's own rectangle, so the gaps miss: with dots 10 wide, x = 11 lies between dot 0
// and dot 1, which starts at 12, and gives -1.
long pageDotAt(Point point, long count, Size dotSize) {
  for (long i = 0; i < count; ++i)
    if (pageDotRect(i, dotSize).contains(point)) return i;
  return -1;
}

QVPageControl::QVPageControl(const Rect& frame) : Control(frame) {}

void QVPageControl::setNumberOfItems(long count) {
  if (count == numberOfItems_) return;
  numberOfItems_ = count;
  notify("numberOfItems");
  updateGeometry();
  setNeedsDisplay();
}

void QVPageControl::setSelectedIndex(long index) {
  if (index == selectedIndex_) return;
  selectedIndex_ = index;
  notify("selectedIndex");
  setNeedsDisplay();
}

std::shared_ptr<graphics::NSImage> QVPageControl::backgroundImage() const {
  return backgroundImage_ ? backgroundImage_ : appkit::imageNamed(kDefaultBackgroundImage);
}

void QVPageControl::setBackgroundImage(std::shared_ptr<graphics::NSImage> image) {
  backgroundImage_ = std::move(image);
  setNeedsDisplay();
}

std::shared_ptr<graphics::NSImage> QVPageControl::selectedBackgroundImage() const {
  return selectedBackgroundImage_ ? selectedBackgroundImage_
                                  : appkit::imageNamed(kDefaultSelectedBackgroundImage);
}

void QVPageControl::setSelectedBackgroundImage(std::shared_ptr<graphics::NSImage> image) {
  selectedBackgroundImage_ = std::move(image);
  setNeedsDisplay();
}

static Size sizeOf(const std::shared_ptr<graphics::NSImage>& image) {
  return image ? image->size() : Size();
}

Rect QVPageControl::rectForItemIndex(long index) const {
  return pageDotRect(index, sizeOf(backgroundImage()));
}

Size QVPageControl::intrinsicContentSize() const {
  return pageDotsSize(numberOfItems_, sizeOf(backgroundImage()));
}

int QVPageControl::addObserver(Observer observer) {
  const int token = nextObserverToken_++;
  observers_[token] = std::move(observer);
  return token;
}

void QVPageControl::removeObserver(int token) {
  observers_.erase(token);
}

void QVPageControl::notify(const std::string& key) {
  // Copy: an observer may remove itself.
  const auto observers = observers_;
  // The lookup skips an observer that an earlier one removed during this round; one added
  // meanwhile is not in the copy and first hears a later change.
  for (const auto& [token, observer] : observers)
    if (observers_.count(token)) observer(key);
}

void QVPageControl::drawRect(const Rect&, appkit::GraphicsContext& context) {
  const auto normal = backgroundImage();
  const auto selected = selectedBackgroundImage();
  for (long i = 0; i < numberOfItems_; ++i) {
    const auto& image = i == selectedIndex_ ? selected : normal;
    if (image) context.drawImage(*image, rectForItemIndex(i));
  }
}

void QVPageControl::mouseDown(const appkit::Event& event) {
  const long index =
      pageDotAt(event.locationInView(*this), numberOfItems_, sizeOf(backgroundImage()));
  if (index < 0) return;
  // A click on the dot already selected reaches no observer, since the setter returns early, but
  // still sends the action.
  setSelectedIndex(index);
  sendAction();
}

} // namespace kit
