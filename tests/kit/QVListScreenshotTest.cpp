/*
 * Builds a strip of four cells with an open pop-over above it and saves a picture of the window,
 * to be judged by eye. One object feeds both lists and holds the cells and their drawn thumbnails,
 * so it is declared before the window and outlives it. The test is skipped unless an environment
 * variable names the output folder. Its own checks go no further than that the picture exists and
 * was written.
 */
#include "appkit/AppKitTestSupport.h"

#include "kit/QVLXPopoverView.h"
#include "kit/QVPopoverViewCell.h"
#include "kit/QVPopoverViewDataSource.h"
#include "kit/QVPopoverViewDelegate.h"
#include "kit/QVTableView.h"
#include "kit/QVTableViewCell.h"
#include "kit/QVTableViewDataSource.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/ScrollView.h"
#include "platform/appkit/Window.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdlib>
#include <string>

namespace kit {
namespace {

using appkit::Rect;

// A strip of effect and preset cells with a pop-over open over it, written as
// "lists.png" into LUMI_KIT_SCREENSHOT_DIR for a person to look at.
struct Showcase : QVTableViewDataSource, QVPopoverViewDataSource, QVPopoverViewDelegate {
  // The cells are owned here; the table is handed plain pointers to them by cellForColumnAtIndex.
  std::vector<std::unique_ptr<QVTableViewCell>> cells;
  std::vector<QVTableViewCell::ImagePtr> thumbs;

  int64_t numberOfColumns() override { return int64_t(cells.size()); }
  int64_t widthForColumnAtIndex(int64_t) override { return 194; }
  appkit::View* cellForColumnAtIndex(int64_t i) override { return cells[size_t(i)].get(); }

  int64_t qvPopoverViewTableCellHeight() override { return 26; }
  int64_t qvPopoverViewTableViewWidth() override { return 170; }
  std::vector<std::string> qvPopoverViewTableViewCellsArray() override {
    return {"All effects", "Favourites", "Artistic", "Black and white", "Frames", "Vintage"};
  }
  int64_t qvPopoverViewSelectedCellIndex() override { return 2; }
  int64_t qvPopoverViewMaxPopoverHeight() override { return 700; }
  appkit::Font qvPopoverViewFont() override { return appkit::Font::fontWithName("Helvetica", 13); }
  void qvPopoverViewDidSelectCellAtIndex(QVLXPopoverView&, int64_t) override {}
  // The request is ignored, so the test deletes the pop-over itself at the end.
  void qvPopoverViewWantsRelease(QVLXPopoverView&, bool) override {}
  bool qvPopoverViewHasBottomSeparatorAtIndex(QVLXPopoverView&, int64_t row) override {
    return row == 1;
  }
};

// Paints twelve horizontal bands whose colour shifts with t from 0 to 1. The hue is an angle in
// radians; the absolute values keep red within 0.25 to 0.85 and blue within 0.35 to 0.85. The
// block captures by value and so does not depend on this call's locals.
std::shared_ptr<graphics::NSImage> landscape(double hue, double width, double height) {
  return appkit::imageWithSize({width, height}, false, [=](appkit::GraphicsContext& context) {
    for (int band = 0; band < 12; ++band) {
      const double t = band / 11.0;
      context.setFillColor({0.25 + 0.6 * t * std::abs(std::sin(hue)), 0.3 + 0.4 * t,
                            0.35 + 0.5 * std::abs(std::cos(hue)) * (1 - t), 1});
      // The extra point overlaps the next band, which is painted over it, so rounding leaves no
      // gaps. At a height of 180 a band is 15 points and is drawn 16 high.
      context.fillRect(Rect(0, height * band / 12.0, width, height / 12.0 + 1));
    }
  });
}

TEST(ListScreenshot, StripAndPopover) {
  const char* folder = std::getenv("LUMI_KIT_SCREENSHOT_DIR");
  if (!folder) GTEST_SKIP() << "set LUMI_KIT_SCREENSHOT_DIR to write the picture";
  appkit::testing::TestClock clock;
  Showcase showcase;
  appkit::Window window(Rect(0, 0, 820, 420), appkit::Window::Borderless);
  window.setBackgroundColor({0.12, 0.12, 0.12, 1});
  const char* names[] = {"Sepia", "Oil Paint", "Cross Process", "Charcoal"};
  for (int i = 0; i < 4; ++i) {
    // The second thumbnail is square and the others are 4 to 3, so the picture shows how a cell
    // fits both shapes.
    auto thumb = landscape(i * 0.9, i == 1 ? 180 : 240, 180);
    showcase.thumbs.push_back(thumb);
    QVTableViewCell::Item item;
    item.object = &showcase.thumbs[size_t(i)];
    item.previewImageDidChangeName = "none";
    item.name = [n = std::string(names[i])] { return n; };
    item.previewImage = [thumb] { return thumb; };
    item.isFavorite = [i] { return i == 0; };
    item.toggleFavorite = [] {};
    showcase.cells.push_back(std::make_unique<QVTableViewCell>(
        Rect(0, 0, 194, 168),
        i == 3 ? QVTableViewCell::Kind::Preset : QVTableViewCell::Kind::Effect, item));
  }
  showcase.cells[1]->setSelected(true);
  // Four columns of 194 add up to 776, which is within the 800 of the scroll view.
  auto* scroll = new appkit::ScrollView(Rect(10, 10, 800, 168));
  window.contentView()->addSubview(scroll);
  auto* strip = new QVTableView;
  scroll->setDocumentView(strip);
  strip->setDataSource(&showcase);
  strip->reloadData();

  auto* popover = new QVLXPopoverView(window.contentView()->frame(), {600, 220});
  popover->setDataSource(&showcase);
  popover->setDelegate(&showcase);
  window.contentView()->addSubview(popover);
  popover->show();
  // Row 2 is the chosen one, so highlighting row 4 puts a checked and a highlighted row in the
  // same picture.
  popover->cellForRow(4)->select();
  // Timed changes shorter than two seconds have reached their end state before the grab.
  clock.advance(2.0);

  const QImage shot = window.grab().toImage();
  ASSERT_FALSE(shot.isNull());
  // QImage::save does not create folders, so a missing one fails here.
  EXPECT_TRUE(shot.save(QString::fromStdString(std::string(folder) + "/lists.png")));
  delete popover;
}

} // namespace
} // namespace kit
