/*
 * Builds the metadata panel and the preferences window on their own and checks what they show and
 * store. A property dictionary, made by hand or read back from a written JPEG, is split into
 * groups that become tabs, and rows appear in the table of the selected tab, so a test selects a
 * tab before it reads its table. The preferences tests share the program's user defaults, which
 * are reset around each test, and open the stored file a second time to see what was written.
 * Pictures are saved at the end if asked for.
 */
#include "../appkit/AppKitTestSupport.h"

#include "app/PreferencesWindowController.h"
#include "app/QVExifViewController.h"

#include "platform/appkit/Window.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <cstdlib>

namespace app {
namespace {

using appkit::testing::TestClock;
using foundation::Array;
using foundation::Data;
using foundation::Date;
using foundation::Dictionary;
using foundation::UserDefaults;
using foundation::Value;

// What a camera photo's property dictionary looks like once read.
Value cameraPhotoProperties() {
  // Starts empty and turns into a dictionary on the first write by key; a write through two keys
  // creates the inner group as well. The five plain values at the top end up under General, and
  // the keys in braces hold the groups.
  Value p;
  p["PixelWidth"] = 4000;
  p["PixelHeight"] = 3000;
  p["DPIWidth"] = 72.0;
  p["ColorModel"] = "RGB";
  p["Orientation"] = 1;
  p["{TIFF}"]["Make"] = "Quorvel";
  p["{TIFF}"]["Model"] = "QX-200";
  p["{TIFF}"]["DateTime"] = "2022:03:04 05:06:07";
  p["{Exif}"]["ExposureTime"] = 1.0 / 250;
  p["{Exif}"]["FNumber"] = 2.8;
  p["{Exif}"]["ISOSpeedRatings"] = Array{400};
  p["{Exif}"]["ExifVersion"] = Array{2, 3, 1};
  p["{Exif}"]["DateTimeOriginal"] = "2022:03:04 05:06:07";
  // Starts with a small letter, so in plain string order it has to come after the capitalised keys
  // of its group.
  p["{Exif}"]["lensModel"] = "lower-case key";
  p["{Exif}"]["Flash"] = 16;
  p["{GPS}"]["Version"] = Array{2, 2, 0, 0};
  p["{GPS}"]["Latitude"] = 48.858222;
  p["{GPS}"]["LatitudeRef"] = "N";
  p["{GPS}"]["Longitude"] = 2.2945;
  p["{GPS}"]["LongitudeRef"] = "E";
  p["{GPS}"]["Altitude"] = 35.5;
  p["{GPS}"]["TimeStamp"] = "10:15:30";
  p["{IPTC}"]["Keywords"] = Array{"tower", "night"};
  p["{IPTC}"]["City"] = "Paris";
  p["{PictureStyle}"]["Sharpness"] = 3;
  // The opaque blocks kept for saving are no group to show.
  p[imageio::kImagePropertySourceMetadata]["Exif"] = foundation::Data{'I', 'I', 42, 0};
  return p;
}

std::vector<std::string> tabLabels(const QTabWidget& tabs) {
  std::vector<std::string> labels;
  for (int i = 0; i < tabs.count(); ++i)
    labels.push_back(tabs.tabText(i).toStdString());
  return labels;
}

// The table as shown: name and value of every row.
std::vector<std::pair<std::string, std::string>> shownRows(const QTableWidget& table) {
  // Reads the cells of the widget itself, not the controller's data source. Both columns must have
  // an item in each row, since Qt returns null for a cell without one.
  std::vector<std::pair<std::string, std::string>> rows;
  for (int row = 0; row < table.rowCount(); ++row)
    rows.emplace_back(table.item(row, 0)->text().toStdString(),
                      table.item(row, 1)->text().toStdString());
  return rows;
}

// Finds a tab by its visible label; -1 when there is none. A caller that uses the result as an
// index counts on the tab being there.
int tabIndex(const QVExifViewController& exif, const std::string& label) {
  for (int i = 0; i < exif.tabView()->count(); ++i)
    if (exif.tabView()->tabText(i).toStdString() == label) return i;
  return -1;
}

TEST(QVExifViewControllerTest, GroupsBecomeTabsAfterGeneralWithoutBracesOrPictureStyle) {
  QVExifViewController exif(cameraPhotoProperties());
  // General stands first by rule and not by spelling, as Exif would sort before it; the groups
  // after it are in order.
  const std::vector<std::string> expected{"General", "Exif", "GPS", "IPTC", "TIFF"};
  EXPECT_EQ(exif.sortedKeys(), expected);
  EXPECT_EQ(exif.otherInfo().count("PictureStyle"), 0u);
  const Dictionary& general = *exif.otherInfo().at("General").asDictionary();
  EXPECT_EQ(general.size(), 5u);
  EXPECT_EQ(general.count("{TIFF}"), 0u);

  exif.showEXIFInfo();
  EXPECT_TRUE(exif.exifPanel()->isVisible());
  EXPECT_EQ(tabLabels(*exif.tabView()), expected);
  ASSERT_EQ(exif.tabViewItems().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(exif.tabViewItems()[i]->key(), expected[i]);
    EXPECT_EQ(exif.tabViewItems()[i]->identifier(), expected[i]);
    EXPECT_NE(exif.tabViewItems()[i]->tableView(), nullptr);
  }
  EXPECT_EQ(exif.tabView()->currentIndex(), 0);
}

TEST(QVExifViewControllerTest, APhotoWithoutMetadataShowsOneEmptyGeneralTab) {
  // Nothing at all, an empty dictionary, a value of the wrong type and a group without entries.
  // Just the first tab is looked at, so the last case leaves open whether the empty group gets a
  // tab.
  const Value cases[] = {Value(), Value(Dictionary{}), Value("not a dictionary"),
                         Value(Dictionary{{"{Exif}", Value(Dictionary{})}})};
  for (const Value& properties : cases) {
    SCOPED_TRACE(properties.debugDescription());
    QVExifViewController exif(properties);
    exif.showEXIFInfo();
    EXPECT_EQ(exif.sortedKeys().front(), "General");
    EXPECT_EQ(exif.tabView()->currentIndex(), 0);
    EXPECT_EQ(exif.numberOfRowsInTableView(exif.tabViewItems()[0]->tableView()), 0);
    EXPECT_EQ(exif.tabViewItems()[0]->tableView()->rowCount(), 0);
    EXPECT_EQ(
        exif.tableViewObjectValueForTableColumn(exif.tabViewItems()[0]->tableView(), "value", 0),
        "");
  }
  QVExifViewController groupsOnly(Value(Dictionary{{"{Exif}", Value(Dictionary{{"Flash", 0}})}}));
  EXPECT_EQ(groupsOnly.sortedKeys(), (std::vector<std::string>{"General", "Exif"}));
  // A group that calls itself General does not make a second General tab.
  QVExifViewController clash(Value(Dictionary{{"{General}", Value(Dictionary{{"X", 1}})}}));
  EXPECT_EQ(clash.sortedKeys(), std::vector<std::string>{"General"});
}

// Text order goes by character codes: FNumber comes before Flash because a capital N sorts before
// a small l. The row count the controller gives for a table depends on whether its tab is
// selected, so the same General table has five rows at first and counts none after the switch.
TEST(QVExifViewControllerTest, OnlyTheSelectedTabsTableHasRowsSortedAsPlainStrings) {
  QVExifViewController exif(cameraPhotoProperties());
  exif.showEXIFInfo();
  const int exifTab = tabIndex(exif, "Exif");
  const int gpsTab = tabIndex(exif, "GPS");
  QTableWidget* general = exif.tabViewItems()[0]->tableView();
  QTableWidget* exifTable = exif.tabViewItems()[size_t(exifTab)]->tableView();
  QTableWidget* gpsTable = exif.tabViewItems()[size_t(gpsTab)]->tableView();

  EXPECT_EQ(shownRows(*general),
            (std::vector<std::pair<std::string, std::string>>{{"ColorModel", "RGB"},
                                                              {"DPIWidth", "72"},
                                                              {"Orientation", "1"},
                                                              {"PixelHeight", "3000"},
                                                              {"PixelWidth", "4000"}}));
  EXPECT_EQ(exif.numberOfRowsInTableView(gpsTable), 0);
  EXPECT_EQ(exif.tableViewHeightOfRow(general, 0), 17.0);
  EXPECT_EQ(general->rowHeight(0), 17);

  exif.tabView()->setCurrentIndex(exifTab);
  EXPECT_EQ(exif.numberOfRowsInTableView(general), 0);
  // Upper-case keys sort before lower-case ones.
  EXPECT_EQ(shownRows(*exifTable), (std::vector<std::pair<std::string, std::string>>{
                                       {"DateTimeOriginal", "2022:03:04 05:06:07"},
                                       {"ExifVersion", "2.3.1"},
                                       {"ExposureTime", "0.004"},
                                       {"FNumber", "2.8"},
                                       {"Flash", "16"},
                                       {"ISOSpeedRatings", "400"},
                                       {"lensModel", "lower-case key"}}));

  exif.tabView()->setCurrentIndex(gpsTab);
  EXPECT_EQ(shownRows(*gpsTable),
            (std::vector<std::pair<std::string, std::string>>{{"Altitude", "35.5"},
                                                              {"Latitude", "48.858222"},
                                                              {"LatitudeRef", "N"},
                                                              {"Longitude", "2.2945"},
                                                              {"LongitudeRef", "E"},
                                                              {"TimeStamp", "10:15:30"},
                                                              {"Version", "2.2.0.0"}}));
  // Any column but "value" shows the name; rows past the end show nothing.
  EXPECT_EQ(exif.tableViewObjectValueForTableColumn(gpsTable, "anything", 1), "Latitude");
  // GPS has seven rows, 0 to 6, so 7 is the first one past the end. A negative row and a null
  // table give empty text as well.
  EXPECT_EQ(exif.tableViewObjectValueForTableColumn(gpsTable, "value", 7), "");
  EXPECT_EQ(exif.tableViewObjectValueForTableColumn(gpsTable, "value", -1), "");
  EXPECT_EQ(exif.tableViewObjectValueForTableColumn(nullptr, "value", 0), "");
}

TEST(QVExifViewControllerTest, ValuesReadAsText) {
  Data thumbnail(100, 0xab);
  // Dates count seconds from the start of 2001 in UTC. The second one is 366 days and 3661.5
  // seconds: 365 days fill 2001, one more gives 2 January 2002, and the rest is 01:01:01 with the
  // half second dropped. A date too far away gives empty text. Nested lists are flattened and
  // joined with dots, and bytes come in hex, four to a group.
  const std::pair<Value, std::string> cases[] = {
      {Value(), ""},
      {Value(true), "1"},
      {Value(-3), "-3"},
      {Value(1.0 / 3), "0.3333333333333333"},
      {Value(0.5), "0.5"},
      {Value(-122.4194), "-122.4194"},
      {Value(1e21), "1e+21"},
      {Value("2021:06:05 14:30:00"), "2021:06:05 14:30:00"},
      {Value(Date{0}), "2001-01-01 00:00:00 +0000"},
      {Value(Date{86400.0 * 366 + 3661.5}), "2002-01-02 01:01:01 +0000"},
      {Value(Date{1e300}), ""},
      {Value(Data{1, 2, 3, 4, 0xff}), "<01020304 ff>"},
      {Value(Array{}), ""},
      {Value(Array{"tower", "night"}), "tower.night"},
      {Value(Array{Value(Array{1, 2}), 3}), "1.2.3"},
      {Value(Dictionary{{"A", 1}, {"b", "x"}}), "{A = 1; b = x}"},
  };
  for (const auto& [value, text] : cases)
    EXPECT_EQ(QVExifViewController::displayStringForValue(value), text) << value.debugDescription();
  // In full, 100 bytes would take 200 hex digits, so the limit forces a shortened form, which has
  // to name the size.
  const std::string blob = QVExifViewController::displayStringForValue(Value(thumbnail));
  EXPECT_LT(blob.size(), 100u);
  EXPECT_NE(blob.find("100 bytes"), std::string::npos);
}

TEST(QVExifViewControllerTest, ShowsTheMetadataOfAFileReadBack) {
  testsupport::TempDir dir;
  std::vector<uint8_t> pixels(8 * 6 * 4, 200);
  // Four bytes per pixel: a row takes 8 * 4 = 32 bytes, and the six rows fill the 192 bytes of the
  // buffer.
  auto image = graphics::Image::create(8, 6, graphics::PixelLayout::RGBX8, 8 * 4, pixels);
  Value written;
  written["{Exif}"]["ExposureTime"] = 1.0 / 250;
  written["{GPS}"]["LatitudeRef"] = "S";
  written["{GPS}"]["Latitude"] = 33.5;
  written["{IPTC}"]["Keywords"] = Array{"tower", "night"};
  auto destination = imageio::ImageDestination::createWithPath(dir.file("a.jpg"), "public.jpeg");
  ASSERT_TRUE(destination);
  destination->addImage(image, written);
  ASSERT_TRUE(destination->finalize());

  auto source = imageio::ImageSource::createWithPath(dir.file("a.jpg"));
  ASSERT_TRUE(source);
  QVExifViewController exif(source->propertiesAtIndex(0));
  exif.showEXIFInfo();
  EXPECT_EQ(exif.sortedKeys().front(), "General");
  ASSERT_GE(tabIndex(exif, "GPS"), 0);
  exif.tabView()->setCurrentIndex(tabIndex(exif, "GPS"));
  const auto gps = shownRows(*exif.selectedTabViewItem()->tableView());
  // Looks for one pair and not for the whole list, since the file may carry entries that the test
  // didn't write. 33.5 degrees is 33 degrees and 30 minutes, which the fractions of an Exif
  // position can hold exactly.
  EXPECT_NE(
      std::find(gps.begin(), gps.end(), std::pair<std::string, std::string>("Latitude", "33.5")),
      gps.end());
  exif.tabView()->setCurrentIndex(tabIndex(exif, "IPTC"));
  const auto iptc = shownRows(*exif.selectedTabViewItem()->tableView());
  EXPECT_NE(std::find(iptc.begin(), iptc.end(),
                      std::pair<std::string, std::string>("Keywords", "tower.night")),
            iptc.end());
  exif.tabView()->setCurrentIndex(0);
  const auto general = shownRows(*exif.selectedTabViewItem()->tableView());
  // This value was not in the written dictionary; it comes from the size of the image itself.
  EXPECT_NE(std::find(general.begin(), general.end(),
                      std::pair<std::string, std::string>("PixelWidth", "8")),
            general.end());
}

TEST(QVExifViewControllerTest, ShowingAgainRebuildsTheSameTabsAndHidingCloses) {
  QVExifViewController exif(cameraPhotoProperties());
  exif.showEXIFInfo();
  // Moves off the first tab, so the return to index 0 after the second showing is seen. Five tabs
  // and not ten mean that the old ones were replaced.
  exif.tabView()->setCurrentIndex(3);
  exif.showEXIFInfo();
  EXPECT_EQ(exif.tabView()->count(), 5);
  EXPECT_EQ(exif.tabView()->currentIndex(), 0);
  EXPECT_EQ(exif.tabViewItems()[0]->tableView()->rowCount(), 5);
  exif.hidePanel();
  EXPECT_FALSE(exif.exifPanel()->isVisible());
  exif.hidePanel();
  exif.showEXIFInfo();
  EXPECT_TRUE(exif.exifPanel()->isVisible());
}

class PreferencesWindowControllerTest : public ::testing::Test {
protected:
  void SetUp() override { UserDefaults::standardUserDefaults().resetForTesting(); }
  void TearDown() override { UserDefaults::standardUserDefaults().resetForTesting(); }

  static void pressKey(QWidget& widget, int key) {
    // Sent straight to the widget and handled before the call returns, so it neither waits for the
    // event loop nor depends on which widget has the focus.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
  }
  // What another launch of the program reads from the file.
  static UserDefaults storedDefaults() { return UserDefaults(UserDefaults::standardFilePath()); }
};

TEST_F(PreferencesWindowControllerTest,
       WindowIsTitledAndClosableAndShowsDefaultsWhenNothingStored) {
  PreferencesWindowController preferences;
  EXPECT_EQ(preferences.window()->styleMask(), 3u);
  EXPECT_EQ(preferences.previewQualityPopUp()->currentText().toStdString(), "High");
  EXPECT_EQ(preferences.doubleClickActionPopUp()->currentText().toStdString(), "Hide Bottom Menu");
  EXPECT_FALSE(preferences.autohideBottomPannelCheckBox()->isChecked());
  // Showing the defaults stores nothing.
  EXPECT_TRUE(UserDefaults::standardUserDefaults().dictionaryRepresentation().empty());
}

TEST_F(PreferencesWindowControllerTest, ShowsStoredValuesRegardlessOfCase) {
  struct Case {
    std::string quality, action;
    bool autohide;
    std::string shownQuality, shownAction;
  };
  // The actions of the first two rows differ from the list entries in case and must still find
  // them. The last row holds values that no entry matches, so both lists fall back to their
  // defaults, High and Hide Bottom Menu.
  const Case cases[] = {
      {"Low", "image fit to screen", true, "Low", "Image Fit to Screen"},
      {"Normal", "HIDE BOTTOM MENU", false, "Normal", "Hide Bottom Menu"},
      {"Ultra", "zoom", false, "High", "Hide Bottom Menu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setString(c.quality, PreferencesWindowController::kPreviewQualityKey);
    defaults.setString(c.action, PreferencesWindowController::kDoubleClickActionKey);
    defaults.setBool(c.autohide, PreferencesWindowController::kAutohideBottomPannelKey);
    // Built after the values are stored, and never shown: the controls have to hold them without
    // showWindow().
    PreferencesWindowController preferences;
    EXPECT_EQ(preferences.previewQualityPopUp()->currentText().toStdString(), c.shownQuality);
    EXPECT_EQ(preferences.doubleClickActionPopUp()->currentText().toStdString(), c.shownAction);
    EXPECT_EQ(preferences.autohideBottomPannelCheckBox()->isChecked(), c.autohide);
    // The stored value stays as it was until the user chooses.
    EXPECT_EQ(defaults.stringForKey(PreferencesWindowController::kDoubleClickActionKey), c.action);
  }
}

TEST_F(PreferencesWindowControllerTest, EveryChoiceIsStoredAndWrittenAtOnce) {
  PreferencesWindowController preferences;
  preferences.showWindow();
  // With nothing stored the list stands at High: one step up gives Normal, and the second one,
  // later in the test, gives Low.
  pressKey(*preferences.previewQualityPopUp(), Qt::Key_Up);
  pressKey(*preferences.doubleClickActionPopUp(), Qt::Key_Down);
  preferences.autohideBottomPannelCheckBox()->click();
  {
    // A new object reads the file, so the check fails if the choice has reached just the shared
    // object in memory.
    UserDefaults stored = storedDefaults();
    EXPECT_EQ(stored.stringForKey("k_Preview_Quality"), "Normal");
    EXPECT_EQ(stored.stringForKey("k_Double_Click_Action"), "Image Fit to Screen");
    EXPECT_TRUE(stored.boolForKey("k_Autohide_Bottom_Pannel"));
  }
  pressKey(*preferences.previewQualityPopUp(), Qt::Key_Up);
  preferences.autohideBottomPannelCheckBox()->click();
  UserDefaults stored = storedDefaults();
  EXPECT_EQ(stored.stringForKey("k_Preview_Quality"), "Low");
  EXPECT_FALSE(stored.boolForKey("k_Autohide_Bottom_Pannel"));
  // A stored false has to be told from a missing key, which would show an unchecked box as well.
  EXPECT_TRUE(stored.hasKey("k_Autohide_Bottom_Pannel"));
}

TEST_F(PreferencesWindowControllerTest, ClosingAsksForReleaseOnceAndTheOwnerMayDeleteAtOnce) {
  TestClock clock;
  struct Owner : kit::QVWindowControllerDelegate {
    std::unique_ptr<PreferencesWindowController> controller;
    int releases = 0;
    // Deletes the controller inside its own call, so the controller must not touch its members
    // after asking.
    void qvWindowControllerWantsRelease(appkit::WindowController& released, bool modal) override {
      ++releases;
      EXPECT_EQ(&released, controller.get());
      EXPECT_FALSE(modal);
      controller.reset();
    }
  } owner;
  owner.controller = std::make_unique<PreferencesWindowController>();
  owner.controller->setDelegate(&owner);
  owner.controller->showWindow();
  owner.controller->window()->performClose();
  EXPECT_FALSE(owner.controller->window()->isVisible());
  // Already closed: a second close before the next pass must not add a second request.
  owner.controller->window()->close();
  // The request is put off to a later pass, when the closing window has finished its own work and
  // may be deleted.
  EXPECT_EQ(owner.releases, 0);
  clock.drain();
  EXPECT_EQ(owner.releases, 1);
  EXPECT_EQ(owner.controller, nullptr);

  // Without a delegate, or destroyed before the next pass, nothing happens.
  {
    PreferencesWindowController orphan;
    orphan.showWindow();
    // The orphan is gone before the queue is drained, so a request still waiting must not reach
    // it.
    orphan.window()->performClose();
  }
  clock.drain();
  EXPECT_EQ(owner.releases, 1);
}

// Pictures of both windows for a person to look at: set LUMI_APP_SCREENSHOT_DIR to a
// folder to have them written there.
TEST(ExifPanelAndPreferencesScreenshot, WritesPicturesWhenAsked) {
  const char* folder = std::getenv("LUMI_APP_SCREENSHOT_DIR");
  if (!folder) GTEST_SKIP() << "LUMI_APP_SCREENSHOT_DIR not set";
  const std::string dir = folder;
  QVExifViewController exif(cameraPhotoProperties());
  exif.showEXIFInfo();
  // grab() paints the widget into a pixmap, and save() returns false if the file can't be written;
  // the folder isn't created here, so it must exist.
  EXPECT_TRUE(exif.exifPanel()->grab().save(QString::fromStdString(dir + "/exif_general.png")));
  exif.tabView()->setCurrentIndex(tabIndex(exif, "GPS"));
  EXPECT_TRUE(exif.exifPanel()->grab().save(QString::fromStdString(dir + "/exif_gps.png")));
  // Braces, because with round brackets this line would declare a function and not an object.
  QVExifViewController empty{Value()};
  empty.showEXIFInfo();
  EXPECT_TRUE(empty.exifPanel()->grab().save(QString::fromStdString(dir + "/exif_empty.png")));
  PreferencesWindowController preferences;
  preferences.showWindow();
  EXPECT_TRUE(preferences.window()->grab().save(QString::fromStdString(dir + "/preferences.png")));
}

} // namespace
} // namespace app
