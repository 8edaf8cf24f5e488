/*
 * Exercises the table cell that presents one effect or preset: how it frames thumbnails, stacks
 * its subviews, shows selection and favourites, and answers clicks. A fake item feeds the cell
 * through callbacks, and storing a thumbnail posts a notification that makes the cell read the
 * picture back through previewImage. The fixture registers both star pictures by name before a
 * test, clears them afterwards, and holds a clock that tests advance by hand. Items are declared
 * ahead of their cells, so the pointers captured by the callbacks stay valid for as long as a cell
 * exists.
 */
#include "appkit/AppKitTestSupport.h"

#include "kit/QVTableViewCell.h"
#include "kit/QVTableViewCellButton.h"
#include "kit/QVTableViewCellDelegate.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/TextField.h"

#include <gtest/gtest.h>

namespace kit {
namespace {

using appkit::Color;
using appkit::Rect;
using appkit::Size;
using appkit::testing::TestClock;

// At 194 wide, the cell leaves 9 points on either side of a 176-point picture area: 9 + 176 + 9.
const Rect kCellFrame(0, 0, 194, 168);

// The colour is the same for every picture, so tests tell pictures apart by pointer, while the
// size decides which fitted frame to expect.
std::shared_ptr<graphics::NSImage> picture(double width, double height) {
  return appkit::imageWithColor(Size{width, height}, Color{0.5, 0.2, 0.1, 1});
}

// An effect or preset as the cell sees it.
struct FakeItem {
  bool favorite = false;
  int toggles = 0;
  QVTableViewCell::ImagePtr thumbnail;

  // The callbacks capture this, so the FakeItem must neither move nor go away while a cell uses
  // them. The default notification name has to match the one setThumbnail posts, or the cell would
  // not hear of new thumbnails.
  QVTableViewCell::Item item(const char* notification = "ThumbnailChanged") {
    QVTableViewCell::Item item;
    item.object = this;
    item.previewImageDidChangeName = notification;
    item.name = [] { return std::string("Sepia"); };
    item.previewImage = [this] { return thumbnail; };
    item.isFavorite = [this] { return favorite; };
    item.toggleFavorite = [this] {
      favorite = !favorite;
      // Counted apart from the flag, because two toggles would restore favorite and look like
      // none.
      ++toggles;
    };
    return item;
  }
  // The picture is stored before the post: the cell calls previewImage in response and would
  // otherwise pick up the old one. Passing this as the sender lets a cell tell its own item from
  // others.
  void setThumbnail(QVTableViewCell::ImagePtr image) {
    thumbnail = std::move(image);
    foundation::NotificationCenter::defaultCenter().post("ThumbnailChanged", this);
  }
};

// Appends one word per call to a single string, so a comparison checks which buttons were
// reported, how often and in what order.
struct ButtonLog : QVTableViewCellDelegate {
  void deleteButtonClickInTableViewCell(QVTableViewCell&) override { log += "delete "; }
  void shareButtonClickInTableViewCell(QVTableViewCell&) override { log += "share "; }
  void editButtonClickInTableViewCell(QVTableViewCell&) override { log += "edit "; }
  std::string log;
};

class CellTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {QVTableViewCell::kStarOnImage, QVTableViewCell::kStarOffImage})
      appkit::setImageForName(name, picture(23, 22));
  }
  // Images are registered under global names, so leaving them in place would let one test affect
  // the next.
  void TearDown() override {
    for (const char* name : {QVTableViewCell::kStarOnImage, QVTableViewCell::kStarOffImage})
      appkit::setImageForName(name, nullptr);
  }
  TestClock clock;
};

// The expected frames share the centre (97, 93) and cover a 176 by 132 box by using the larger of
// the two scale factors. For 300 by 200 that is max(176/300, 132/200) = 0.66, giving 198 by 132
// and an overflow of 11 points left and right. For 200 by 300 it is 0.88, giving 176 by 264 and 66
// points of overflow above and below. A size with a zero side has no ratio, so no frame comes
// back.
TEST(CellGeometry, ThumbnailsFillTheBoxAndOverflowEvenly) {
  struct Case {
    Size image;
    std::optional<Rect> frame;
  };
  const Case cases[] = {
      {{300, 200}, Rect(-2, 27, 198, 132)}, // 3:2
      {{100, 100}, Rect(9, 5, 176, 176)},   // 1:1
      {{200, 300}, Rect(9, -39, 176, 264)}, // 2:3
      {{400, 300}, std::nullopt},           // exactly 4:3 keeps the frame
      {{0, 300}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QVTableViewCell::fittedFrameForImageSize(c.image), c.frame)
        << c.image.width << "x" << c.image.height;
}

TEST_F(CellTest, EffectCellIsBuiltBackToFront) {
  FakeItem effect;
  QVTableViewCell cell(kCellFrame, QVTableViewCell::Kind::Effect, effect.item());
  const std::vector<appkit::View*> order = cell.subviews();
  // An assertion rather than an expectation, since the indexing below would run past the end of a
  // shorter list.
  ASSERT_EQ(order.size(), 6u);
  EXPECT_EQ(order[0], cell.originalImageView());
  EXPECT_EQ(order[1], cell.previewImageView());
  EXPECT_EQ(order[2], cell.backgroundView());
  EXPECT_EQ(order[3], cell.backgroundViewSelected());
  EXPECT_EQ(order[4], cell.nameTextField());
  EXPECT_EQ(order[5], cell.favoritesButton());
  EXPECT_EQ(cell.nameTextField()->stringValue(), "Sepia");
  // The name ends at x 163 and the star starts at 162, so the two overlap by one point. The star
  // ends at 185, the right edge of the thumbnail box.
  EXPECT_EQ(cell.nameTextField()->frame(), Rect(9, 3, 154, 20));
  EXPECT_EQ(cell.favoritesButton()->frame(), Rect(162, 3, 23, 22));
  EXPECT_EQ(cell.deleteButton(), nullptr);
}

TEST_F(CellTest, PresetCellHasDeleteAndEditButtons) {
  FakeItem preset;
  QVTableViewCell cell(kCellFrame, QVTableViewCell::Kind::Preset, preset.item());
  ASSERT_NE(cell.deleteButton(), nullptr);
  EXPECT_EQ(cell.deleteButton()->frame(), Rect(156, 28, 36, 31));
  EXPECT_EQ(cell.editButton()->frame(), Rect(156, 123, 36, 31));
  EXPECT_EQ(cell.favoritesButton(), nullptr);
  EXPECT_DOUBLE_EQ(cell.originalImageView()->alphaValue(), 0.25); // no thumbnail yet
}

TEST_F(CellTest, TheStarShowsAndTogglesTheFavourite) {
  FakeItem effect;
  effect.favorite = true;
  QVTableViewCell cell(kCellFrame, QVTableViewCell::Kind::Effect, effect.item());
  QVTableViewCellButton* star = cell.favoritesButton();
  EXPECT_EQ(star->image(), appkit::imageNamed("star_on"));
  EXPECT_EQ(star->alternateImage(), appkit::imageNamed("star_off"));
  // A click swaps both images, so the alternate image keeps showing the state that the next click
  // would lead to.
  star->performClick();
  EXPECT_FALSE(effect.favorite);
  EXPECT_EQ(effect.toggles, 1);
  EXPECT_EQ(star->image(), appkit::imageNamed("star_off"));
  EXPECT_EQ(star->alternateImage(), appkit::imageNamed("star_on"));
}

TEST_F(CellTest, PresetButtonsReachTheDelegateOnlyFromPresetCells) {
  FakeItem effect, preset;
  ButtonLog log;
  QVTableViewCell effectCell(kCellFrame, QVTableViewCell::Kind::Effect, effect.item());
  QVTableViewCell presetCell(kCellFrame, QVTableViewCell::Kind::Preset, preset.item());
  effectCell.setDelegate(&log);
  presetCell.setDelegate(&log);
  // An effect cell has no delete button to press, so the handlers are called directly. The
  // delegate is already set, which means the empty log comes from the cell's kind and not from a
  // missing receiver.
  effectCell.deleteButtonClick();
  effectCell.shareButtonClick();
  EXPECT_EQ(log.log, "");
  presetCell.deleteButton()->performClick();
  presetCell.shareButtonClick();
  presetCell.editButton()->performClick();
  EXPECT_EQ(log.log, "delete share edit ");
}

// Selection is visible through the alpha of the selected background and the text colour. Writing
// 0.5 by hand plants a value that the cell itself would not choose, so a repeated
// setSelected(true) that did any work would overwrite it with 1.0.
TEST_F(CellTest, SelectionShowsTheSelectedArtworkOnce) {
  FakeItem effect;
  QVTableViewCell cell(kCellFrame, QVTableViewCell::Kind::Effect, effect.item());
  cell.setSelected(true);
  EXPECT_TRUE(cell.isSelected());
  EXPECT_DOUBLE_EQ(cell.backgroundViewSelected()->alphaValue(), 1.0);
  EXPECT_EQ(cell.nameTextField()->textColor(), Color::black());
  cell.backgroundViewSelected()->setAlphaValue(0.5); // shows that a repeat does nothing
  cell.setSelected(true);
  EXPECT_DOUBLE_EQ(cell.backgroundViewSelected()->alphaValue(), 0.5);
  cell.setSelected(false);
  EXPECT_DOUBLE_EQ(cell.backgroundViewSelected()->alphaValue(), 0.0);
  EXPECT_EQ(cell.nameTextField()->textColor(), (Color{0.7, 0.7, 0.7, 1.0}));
}

TEST_F(CellTest, ThumbnailsFadeInAndReplaceEachOther) {
  FakeItem effect;
  QVTableViewCell cell(kCellFrame, QVTableViewCell::Kind::Effect, effect.item());
  appkit::ImageView* preview = cell.previewImageView();
  appkit::ImageView* photo = cell.originalImageView();
  EXPECT_DOUBLE_EQ(preview->alphaValue(), 0.0);

  auto first = picture(300, 200);
  // With no earlier picture to cover, the first thumbnail goes straight into the preview, with no
  // need to advance the clock.
  effect.setThumbnail(first);
  EXPECT_EQ(preview->image(), first);
  EXPECT_EQ(preview->frame(), Rect(-2, 27, 198, 132));
  EXPECT_DOUBLE_EQ(preview->alphaValue(), 1.0);

  // A second thumbnail: the first becomes the backdrop, the new one fades in 0.1 s later.
  auto second = picture(100, 100);
  effect.setThumbnail(second);
  EXPECT_EQ(photo->image(), first);
  EXPECT_DOUBLE_EQ(photo->alphaValue(), 1.0);
  // Until the delay has passed the preview is fully transparent and the old picture shows through
  // from the view behind it, so the cell does not go blank during the change.
  EXPECT_DOUBLE_EQ(preview->alphaValue(), 0.0);
  clock.advance(0.1);
  EXPECT_EQ(preview->image(), second);
  EXPECT_EQ(preview->frame(), Rect(9, 5, 176, 176));
  EXPECT_DOUBLE_EQ(preview->alphaValue(), 1.0);

  // The thumbnail goes away: the last one stays dimmed as the backdrop.
  effect.setThumbnail(nullptr);
  EXPECT_EQ(photo->image(), second);
  // The same 0.25 that a preset cell without a thumbnail starts with, so a dimmed backdrop means
  // that there is no current thumbnail.
  EXPECT_DOUBLE_EQ(photo->alphaValue(), 0.25);
  EXPECT_DOUBLE_EQ(preview->alphaValue(), 0.0);
}

TEST_F(CellTest, FollowsOnlyItsOwnItemAndThePhoto) {
  FakeItem mine, other;
  QVTableViewCell cell(kCellFrame, QVTableViewCell::Kind::Effect, mine.item());
  // Set directly, without a notification. A cell that ignored the sender would react to the post
  // for other, read this picture and fail the null check.
  mine.thumbnail = picture(300, 200);
  foundation::NotificationCenter::defaultCenter().post("ThumbnailChanged", &other);
  EXPECT_EQ(cell.previewImageView()->image(), nullptr);

  auto photo = picture(100, 100);
  // The photo notification has no sender and carries the picture itself as an untyped shared
  // pointer. The cell fits it like a thumbnail: 100 by 100 scaled by 1.76 is 176 by 176.
  foundation::NotificationCenter::defaultCenter().post(
      QVTableViewCell::kOriginalImageDidChangeNotification, nullptr, foundation::Value(),
      std::shared_ptr<void>(photo));
  EXPECT_EQ(cell.originalImageView()->image(), photo);
  EXPECT_EQ(cell.originalImageView()->frame(), Rect(9, 5, 176, 176));
}

TEST_F(CellTest, ACellWithoutAnItemStaysEmpty) {
  // None of the item's callbacks are set, so the cell has to manage without a name, a thumbnail or
  // a favourite state. The star shows no picture at all, although the fixture has registered both.
  QVTableViewCell cell(kCellFrame, QVTableViewCell::Kind::Effect, QVTableViewCell::Item{});
  EXPECT_EQ(cell.nameTextField()->stringValue(), "");
  cell.favoritesButtonClick(); // nothing to toggle
  EXPECT_EQ(cell.favoritesButton()->image(), nullptr);
}

} // namespace
} // namespace kit
