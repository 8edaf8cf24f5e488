/*
 * Drives the export options view through its own controls and checks what comes out: the selected
 * type, the image properties to be written, the type stored on disk and the types a save panel
 * allows. Most tests create a view from metadata, a type and a depth, pick types with choose, and
 * read the results back; one carries the properties on into a real TIFF file. The tests share the
 * process-wide user defaults, which supply the starting type when the caller gives none, so the
 * fixture resets them around each test.
 */
#include "app/QVExportOptionsView.h"

#include "../appkit/AppKitTestSupport.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <QComboBox>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using app::QVExportOptionsView;
using foundation::UserDefaults;
using foundation::Value;

constexpr const char* kQuality = imageio::kImageDestinationLossyCompressionQuality;

// Keeps the type list of each call instead of only the last, so a test can check how often and in
// which order the view told the panel. The accessory pointer does not own the view.
class RecordingSavePanel : public app::QVExportSavePanel {
public:
  void setAccessoryView(appkit::View* view) override { accessory = view; }
  void setCanSelectHiddenExtension(bool can) override { canSelectHiddenExtension = can; }
  void setAllowedFileTypes(const std::vector<std::string>& types) override {
    allowed.push_back(types);
  }
  appkit::View* accessory = nullptr;
  bool canSelectHiddenExtension = false;
  std::vector<std::vector<std::string>> allowed;
};

// Has neither a depth nor a compression, so when these appear in the results the view has put them
// there. Each call builds a new value, which lets a test compare against an untouched one.
Value cameraMetadata() {
  Value metadata;
  metadata["{TIFF}"]["Make"] = "Fotoco";
  metadata["{Exif}"]["FNumber"] = 2.8;
  metadata["Orientation"] = 1;
  return metadata;
}

class ExportOptionsTest : public ::testing::Test {
protected:
  // A type left over from another test would become the starting type of a view created without
  // one.
  void SetUp() override { UserDefaults::standardUserDefaults().resetForTesting(); }
  void TearDown() override { UserDefaults::standardUserDefaults().resetForTesting(); }

  // Opens the defaults file through a second object instead of asking the shared one, so it sees
  // only what has reached the disk.
  static std::string storedType() {
    return UserDefaults(UserDefaults::standardFilePath())
        .stringForKey(QVExportOptionsView::kPreviousExportImageTypeKey);
  }
  static void store(const std::string& type) {
    UserDefaults::standardUserDefaults().setString(
        type, QVExportOptionsView::kPreviousExportImageTypeKey);
  }
  // Chooses a type in the pop-up as the user does.
  static void choose(QVExportOptionsView& view, const std::string& type) {
    const auto types = QVExportOptionsView::saveTypes();
    // The pop-up lists its items in the order of saveTypes, so a position in one serves for the
    // other. An unknown type gives the list's size, which the next check stops; that check leaves
    // only this helper, and the calling test goes on.
    const int index = int(std::find(types.begin(), types.end(), type) - types.begin());
    ASSERT_LT(index, int(types.size())) << type;
    view.popUpButton()->setCurrentIndex(index);
    // Setting the index of a QComboBox in code does not emit activated, which Qt keeps for the
    // user's choice, so it is emitted by hand.
    emit view.popUpButton()->activated(index);
  }

  appkit::testing::TestClock clock;
};

TEST_F(ExportOptionsTest, OffersTheWritableTypesLessTheExcludedOnesWithReadableNames) {
  const auto types = QVExportOptionsView::saveTypes();
  // The order counts as well: JPEG must come first, since a fresh view is expected at index 0.
  EXPECT_EQ(types,
            (std::vector<std::string>{imageio::kTypeJPEG, imageio::kTypePNG, imageio::kTypeTIFF,
                                      imageio::kTypeJPEG2000, imageio::kTypeOpenEXR}));
  const auto names = QVExportOptionsView::readableSaveTypes();
  ASSERT_EQ(names.size(), types.size());
  EXPECT_EQ(names[0], "JPEG image");
  EXPECT_EQ(names[2], "TIFF image");

  auto view = QVExportOptionsView::exportOptionsViewWithMetadata({}, "", 0);
  ASSERT_EQ(view->popUpButton()->count(), int(names.size()));
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(view->popUpButton()->itemText(int(i)).toStdString(), names[i]);
}

TEST_F(ExportOptionsTest, AFreshViewStartsOnJpegWithQualityAndStoresIt) {
  auto view = QVExportOptionsView::exportOptionsViewWithMetadata({}, "", 0);
  EXPECT_EQ(view->type(), imageio::kTypeJPEG);
  EXPECT_EQ(view->popUpButton()->currentIndex(), 0);
  EXPECT_EQ(view->selectedPage(), QVExportOptionsView::QualityPage);
  EXPECT_EQ(view->qualitySlider()->doubleValue(), 0.85);
  const Value& properties = view->imageProperties();
  EXPECT_EQ(properties.get(kQuality)->toDouble(), 0.85);
  EXPECT_EQ(*properties.get("Depth"), Value(8));
  EXPECT_EQ(*properties.get("{TIFF}")->get("Compression"), Value(5)) << "the second item: LZW";
  EXPECT_EQ(storedType(), imageio::kTypeJPEG) << "written to disk at once";
}

TEST_F(ExportOptionsTest, TheTypeComesFromTheCallerThenTheStoredOneThenJpeg) {
  struct Case {
    const char* stored;
    const char* given;
    const char* expected;
  };
  // A given type wins over the stored one even when it is refused: with PNG stored and a raw type
  // given, the result is JPEG, not PNG.
  const Case cases[] = {
      {"public.png", "", "public.png"},
      {"public.png", "public.tiff", "public.tiff"},
      {"com.microsoft.bmp", "", "public.jpeg"}, // writable but excluded
      {"org.khronos.ktx", "", "public.jpeg"},
      {"public.camera-raw-image", "", "public.jpeg"},
      {"public.png", "public.camera-raw-image", "public.jpeg"}, // a raw file is not rewritten
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.given);
    store(c.stored);
    auto view = QVExportOptionsView::exportOptionsViewWithMetadata({}, c.given, 0);
    EXPECT_EQ(view->type(), c.expected);
    // The type settled on is written back, so a stored BMP is replaced by JPEG as soon as the view
    // is created.
    EXPECT_EQ(storedType(), c.expected);
    const auto types = QVExportOptionsView::saveTypes();
    EXPECT_EQ(types[size_t(view->popUpButton()->currentIndex())], c.expected);
  }
}

TEST_F(ExportOptionsTest, EachTypeShowsItsOptionsPageAndDepth) {
  struct Case {
    const char* type;
    int page;
    int depthForZero, depthForEight;
  };
  // TIFF is the one row where the starting depth matters: 0 gives 16 and 8 stays 8.
  const Case cases[] = {
      {imageio::kTypeJPEG, QVExportOptionsView::QualityPage, 8, 8},
      {imageio::kTypePNG, QVExportOptionsView::NoOptionsPage, 8, 8},
      {imageio::kTypeTIFF, QVExportOptionsView::TIFFOptionsPage, 16, 8},
      {imageio::kTypeJPEG2000, QVExportOptionsView::QualityPage, 16, 16},
      {imageio::kTypeOpenEXR, QVExportOptionsView::NoOptionsPage, 8, 8},
  };
  // Both views live through all rows, so each row also checks that nothing sticks from the one
  // before: OpenEXR must return to 8 after JPEG 2000 at 16.
  auto zero = QVExportOptionsView::exportOptionsViewWithMetadata({}, "", 0);
  auto eight = QVExportOptionsView::exportOptionsViewWithMetadata({}, "", 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    choose(*zero, c.type);
    choose(*eight, c.type);
    EXPECT_EQ(zero->type(), c.type);
    EXPECT_EQ(storedType(), c.type);
    EXPECT_EQ(zero->selectedPage(), c.page);
    for (int page = 0; page < 3; ++page)
      EXPECT_EQ(zero->pageView(page)->isHidden(), page != c.page) << page;
    EXPECT_EQ(zero->depth(), c.depthForZero);
    EXPECT_EQ(*zero->imageProperties().get("Depth"), Value(c.depthForZero));
    EXPECT_EQ(eight->depth(), c.depthForEight);
    EXPECT_NE(zero->imageProperties().get(kQuality), nullptr) << "kept for every type";
  }
}

TEST_F(ExportOptionsTest, ControlsWriteIntoACopyOfTheMetadata) {
  const Value metadata = cameraMetadata();
  auto view = QVExportOptionsView::exportOptionsViewWithMetadata(metadata, "public.tiff", 0);
  EXPECT_EQ(view->metadata(), metadata);

  view->compressionPopUpButton()->setCurrentIndex(2);
  emit view->compressionPopUpButton()->activated(2);
  view->qualitySlider()->setDoubleValue(0.4);
  view->qualitySlider()->sendAction();

  const Value& properties = view->imageProperties();
  EXPECT_EQ(*properties.get("{TIFF}")->get("Compression"), Value(8));
  EXPECT_EQ(*properties.get("{TIFF}")->get("Make"), Value("Fotoco"));
  EXPECT_EQ(*properties.get("{Exif}")->get("FNumber"), Value(2.8));
  EXPECT_EQ(properties.get(kQuality)->toDouble(), 0.4);
  EXPECT_EQ(*properties.get("Depth"), Value(16));
  EXPECT_EQ(view->metadata(), metadata) << "the metadata is never changed";
  // Compared with a newly built value, because the check above would also pass if both sides had
  // changed together.
  EXPECT_EQ(metadata, cameraMetadata());

  for (const auto& item : QVExportOptionsView::kCompressionItems) {
    // The address difference is the item's index; this needs the loop to take items by reference.
    const int index = int(&item - QVExportOptionsView::kCompressionItems.data());
    view->compressionPopUpButton()->setCurrentIndex(index);
    view->compressionDidChange();
    EXPECT_EQ(view->imageProperties().get("{TIFF}")->get("Compression")->toInteger(), item.tag);
  }
}

TEST_F(ExportOptionsTest, OddMetadataStillGivesADictionaryWithATIFFPart) {
  Value oddTiff;
  oddTiff["{TIFF}"] = "not a dictionary";
  // Three odd shapes: no value, a plain string, and a dictionary whose TIFF part is a string.
  for (const Value& metadata : {Value(), Value("text"), oddTiff}) {
    SCOPED_TRACE(metadata.debugDescription());
    auto view = QVExportOptionsView::exportOptionsViewWithMetadata(metadata, "", 0);
    const Value& properties = view->imageProperties();
    ASSERT_TRUE(properties.isDictionary());
    ASSERT_TRUE(properties.get("{TIFF}")->isDictionary());
    EXPECT_EQ(properties.get("{TIFF}")->get("Compression")->toInteger(), 5);
  }
  auto view = QVExportOptionsView::exportOptionsViewWithMetadata({}, "", 0);
  view->setImageProperties(cameraMetadata());
  EXPECT_EQ(*view->imageProperties().get("Orientation"), Value(1));
  // The properties just set carry no depth, so the 8 comes from the view.
  EXPECT_EQ(*view->imageProperties().get("Depth"), Value(8));
}

TEST_F(ExportOptionsTest, TheSavePanelAllowsOnlyTheChosenType) {
  auto view = QVExportOptionsView::exportOptionsViewWithMetadata({}, "public.png", 0);
  view->setShowsDepthsSelection(false);
  EXPECT_TRUE(view->depthPopUpView()->isHidden());
  EXPECT_TRUE(view->depthTextField()->isHidden());
  EXPECT_EQ(view->depthPopUpButton()->currentIndex(), 1) << "hidden, but still 16 bits";

  auto panel = std::make_unique<RecordingSavePanel>();
  view->addViewToSavePanel(*panel);
  EXPECT_EQ(panel->accessory, view.get());
  EXPECT_TRUE(panel->canSelectHiddenExtension);
  choose(*view, imageio::kTypeTIFF);
  // One entry from attaching the panel and one from the change to TIFF.
  EXPECT_EQ(panel->allowed,
            (std::vector<std::vector<std::string>>{{"public.png"}, {"public.tiff"}}));
  EXPECT_EQ(view->depth(), 16);

  // The view outlives the panel here, so a later choice must not reach the destroyed object.
  panel.reset();
  choose(*view, imageio::kTypeJPEG); // the panel is gone: nothing to tell
  EXPECT_EQ(view->type(), imageio::kTypeJPEG);

  view->setShowsDepthsSelection(true);
  EXPECT_FALSE(view->depthPopUpView()->isHidden());
  EXPECT_FALSE(view->depthTextField()->isHidden());
}

TEST_F(ExportOptionsTest, TheChosenPropertiesWriteASixteenBitTIFF) {
  auto view = QVExportOptionsView::exportOptionsViewWithMetadata(cameraMetadata(), "", 0);
  choose(*view, imageio::kTypeTIFF);
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string path = folder.filePath("export-depth.tiff").toStdString();
  auto destination = imageio::ImageDestination::createWithPath(path, view->type());
  ASSERT_NE(destination, nullptr);
  // Four pixels of 4 bytes make a 16-byte row, and four rows make the 64 bytes. The source has 8
  // bits a channel, so the 16 read back comes from the properties.
  auto image = graphics::Image::create(4, 4, graphics::PixelLayout::XRGB8, 16,
                                       std::vector<uint8_t>(64, 200));
  ASSERT_NE(image, nullptr);
  destination->addImage(image, view->imageProperties());
  foundation::Error error;
  ASSERT_TRUE(destination->finalize(&error)) << error.message;
  auto source = imageio::ImageSource::createWithPath(path);
  ASSERT_NE(source, nullptr);
  const Value written = source->propertiesAtIndex(0);
  EXPECT_EQ(written.get("Depth")->toInteger(), 16);
  EXPECT_EQ(written.get("{TIFF}")->get("Make")->toString(), "Fotoco");
}

// Set LUMI_APP_SCREENSHOT_DIR to a folder to keep pictures of the view.
TEST_F(ExportOptionsTest, Screenshots) {
  const char* folder = std::getenv("LUMI_APP_SCREENSHOT_DIR");
  if (!folder) GTEST_SKIP() << "set LUMI_APP_SCREENSHOT_DIR to write the pictures";
  auto view = QVExportOptionsView::exportOptionsViewWithMetadata({}, "", 0);
  appkit::Window window(view->frame(), appkit::Window::Borderless);
  window.contentView()->addSubview(view.get());
  clock.advance(1);
  EXPECT_TRUE(view->grab().toImage().save(QString(folder) + "/export-jpeg.png"));
  choose(*view, imageio::kTypeTIFF);
  clock.advance(1);
  EXPECT_TRUE(view->grab().toImage().save(QString(folder) + "/export-tiff.png"));
  // The window is declared after the view and so destroyed first; the view is taken out beforehand
  // because its smart pointer owns it.
  view->removeFromSuperview();
}

} // namespace
