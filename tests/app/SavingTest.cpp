/*
 * Drives the photo window's save, export and close commands, largely through the widgets and
 * alerts a user would touch, then reads the resulting files back to check type, pixels and
 * metadata. SavingTest is the shared fixture: it opens a photo, works the save panel with its
 * options, and swaps in workspace handlers that record which applications and addresses would have
 * been opened. SavingWithEffectsTest builds on it with the shared effect and preset managers,
 * whose contents the tests clear by hand. The usual path is to write a photo into the fixture's
 * folder, open it, mark it edited, save, and compare the disk with the window's own state. Order
 * matters, because a confirmed Save As makes the new file the photo's file for the steps after it.
 */
#include "AppTestSupport.h"
#include "imageio/FormFixtures.h"

#include "app/ExportController.h"
#include "app/QVExportOptionsView.h"
#include "app/QVFileDialogSavePanel.h"
#include "app/QVWorkspace.h"
#include "canvas/QVImageView.h"
#include "engine/CustomPresetsManager.h"
#include "engine/PostProcessesManager.h"
#include "kit/QVButton.h"
#include "kit/QVSlider.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PrivateTempFolder.h"
#include "platform/imageio/FileForm.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QUrl>


#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

using apptest::AppFixture;
using apptest::alphasOf;
using foundation::Value;

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string, not an error, so tests that care about
// existence check that separately. Binary mode keeps the bytes unaltered for exact comparison.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The picture's colour bytes, whatever its layout, for lossless comparisons.
std::vector<uint8_t> rgbBytes(const graphics::Image& image) {
  auto rgba = image.converted(graphics::PixelLayout::RGBA8);
  std::vector<uint8_t> bytes;
  // A pixel takes four bytes and the copy stops before the fourth, so alpha is left out: the pixel
  // at x = 2 gives bytes 8, 9 and 10 and skips 11. Going through row(y) keeps possible padding
  // between rows out of the result.
  for (int y = 0; y < rgba->height(); ++y)
    for (int x = 0; x < rgba->width(); ++x)
      bytes.insert(bytes.end(), rgba->row(y) + x * 4, rgba->row(y) + x * 4 + 3);
  return bytes;
}

// Metadata to be embedded in a test photo, spread over three dictionaries so that a save losing
// just one of them is noticed. The orientation is the caller's choice: 1 is upright, 6 asks for a
// quarter turn on display.
Value cameraProperties(int orientation) {
  Value properties = foundation::Dictionary{};
  properties["{TIFF}"]["Make"] = "Fotoco";
  properties["{TIFF}"]["Model"] = "F-100";
  properties["{TIFF}"]["Orientation"] = orientation;
  properties["{Exif}"]["DateTimeOriginal"] = "2021:07:14 09:30:00";
  properties["{GPS}"]["Latitude"] = 35.5;
  properties["{GPS}"]["LatitudeRef"] = "N";
  properties["{GPS}"]["Longitude"] = 139.25;
  properties["{GPS}"]["LongitudeRef"] = "E";
  return properties;
}

// Gives "" when either the dictionary or the key is missing. Numbers come back as text with six
// decimals, 35.5 as "35.500000", so callers parse them with std::stod; on "" that throws, which
// fails the test instead of passing a missing number off as 0.
std::string nested(const Value& properties, const char* dictionary, const char* key) {
  const Value* inner = properties.get(dictionary);
  const Value* entry = inner ? inner->get(key) : nullptr;
  if (!entry) return "";
  return entry->isString() ? entry->toString() : std::to_string(entry->toDouble());
}

// Looks in the TIFF dictionary first, then at the top level, and takes a photo with no orientation
// at all as 1, upright.
int orientationOf(const Value& properties) {
  const Value* tiff = properties.get("{TIFF}");
  const Value* entry =
      tiff && tiff->get("Orientation") ? tiff->get("Orientation") : properties.get("Orientation");
  return entry ? int(entry->toInteger()) : 1;
}

// The workspace handlers are set for the whole class and capture this fixture, so the constructor
// and destructor must stay a pair. Tests fill `installed` before exporting and read `opened` and
// `addresses` afterwards.
class SavingTest : public AppFixture {
protected:
  SavingTest() {
    // Three handlers, in this order: whether an application is installed, opening a file with an
    // application, and opening a web address. The last two record the request and answer true, so
    // the code under test goes on as if the launch had worked.
    app::QVWorkspace::setHandlers(
        {[this](const std::string& id) { return installed.count(id) > 0; },
         [this](const std::string& path, const std::string& id) {
           opened.push_back({path, id});
           return true;
         },
         [this](const std::string& url) {
           addresses.push_back(url);
           return true;
         }});
  }
  // The handlers hold a pointer to this object, so they are replaced here, before the base fixture
  // is torn down and the recorded lists are gone.
  ~SavingTest() override { app::QVWorkspace::setHandlers({}); }

  // The private folder copies for other applications go to.
  std::string temporary() const { return app::ExportController::temporaryFolder(); }

  // Returns the window the photo was opened in. The check is an EXPECT because ASSERT needs a
  // function returning void; on failure the test goes on with a window that has no picture. Tests
  // that reset the controller call this again for a new reference.
  QuillframeViewController& openPhoto(const std::string& path) {
    controller().openUntitledDocumentAndDisplay(true);
    controller().openDocumentWithContentsOfURL(path, true);
    EXPECT_NE(window()->image(), nullptr) << path;
    return *window();
  }

  // Asks the window afresh on each call, so the result turns null once the panel closes. Tests
  // rely on that to tell a finished save from a panel still waiting for an answer; don't cache the
  // pointer across a confirm or reject.
  app::QVFileDialogSavePanel* savePanel() { return window()->currentSavePanel(); }
  // Null both when no panel is open and when the panel's accessory view is of another class.
  app::QVExportOptionsView* exportOptions() {
    return savePanel() ? dynamic_cast<app::QVExportOptionsView*>(savePanel()->accessoryView())
                       : nullptr;
  }
  // The user picks a type in the options' pop-up.
  void chooseType(const std::string& type) {
    auto* options = exportOptions();
    ASSERT_NE(options, nullptr);
    auto types = app::QVExportOptionsView::saveTypes();
    // The row is the type's position in saveTypes(), so the pop-up must list the types in that
    // same order, and the type passed in must be one of them: for another, find returns the end
    // and the index equals the list's size.
    int index = int(std::find(types.begin(), types.end(), type) - types.begin());
    options->popUpButton()->setCurrentIndex(index);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
    // signal is sent by hand to make the options react.
    emit options->popUpButton()->activated(index);
  }
  std::string proposedName() {
    // "fileNameEdit" is the object name of the name field inside Qt's own file dialog. A native
    // system dialog has no such child, and the result is then "".
    auto* field = savePanel()->dialog()->findChild<QLineEdit*>("fileNameEdit");
    return field ? field->text().toStdString() : "";
  }
  // Confirms the panel with `name` in its folder.
  void confirmSavePanel(const std::string& name) {
    // A failed ASSERT leaves this helper but not the calling test, which is why tests often check
    // savePanel() themselves before going on.
    ASSERT_NE(savePanel(), nullptr);
    QFileDialog* dialog = savePanel()->dialog();
    // Typed into the name field, as the user does, with no file of the list selected.
    for (auto* list : dialog->findChildren<QAbstractItemView*>())
      if (list->selectionModel()) list->selectionModel()->clearSelection();
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(name));
    // QFileDialog declares accept() protected while QDialog has it public, hence the cast. The
    // call is virtual, so the file dialog's own version still runs, with its handling of the typed
    // name.
    static_cast<QDialog*>(dialog)->accept(); // as the Save button does
    settle();
  }

  // Identifiers of the applications the workspace reports as installed. It starts empty, so an
  // export finds no application until a test adds one.
  std::set<std::string> installed;
  // Path and application identifier of each open request, in the order they came.
  std::vector<std::pair<std::string, std::string>> opened;
  std::vector<std::string> addresses;
};

TEST_F(SavingTest, SaveInPlaceRewritesTheFileKeepingPixelsAndMetadata) {
  for (const char* type : {imageio::kTypePNG, imageio::kTypeTIFF, imageio::kTypeJPEG}) {
    SCOPED_TRACE(type);
    std::string path =
        apptest::writePhoto(dir, std::string("Harbour.") + type, 60, 20, type, cameraProperties(6));
    QuillframeViewController& main = openPhoto(path);
    // Taken before saving: the picture as the window shows it, already turned, is what the file
    // must hold afterwards.
    std::vector<uint8_t> shown = rgbBytes(*main.image()->representations().front());
    // Marks the photo edited without changing a pixel, so a difference found in the file can come
    // only from the saving itself.
    main.setDocumentEdited(true);
    EXPECT_TRUE(main.needSaveDocument());

    main.saveMenuItemClick();
    EXPECT_EQ(main.currentSavePanel(), nullptr); // no panel: written in place
    EXPECT_FALSE(main.isDocumentEdited());
    EXPECT_FALSE(main.needSaveDocument());

    auto source = imageio::ImageSource::createWithPath(path);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->type(), type);
    Value written = source->propertiesAtIndex(0);
    EXPECT_EQ(nested(written, "{TIFF}", "Make"), "Fotoco");
    EXPECT_EQ(nested(written, "{TIFF}", "Model"), "F-100");
    EXPECT_EQ(nested(written, "{Exif}", "DateTimeOriginal"), "2021:07:14 09:30:00");
    EXPECT_EQ(nested(written, "{GPS}", "LatitudeRef"), "N");
    EXPECT_NEAR(std::stod(nested(written, "{GPS}", "Latitude")), 35.5, 1e-6);
    EXPECT_NEAR(std::stod(nested(written, "{GPS}", "Longitude")), 139.25, 1e-6);
    // The turn was applied when opening: the file now holds the upright picture, so it
    // must not be turned a second time.
    EXPECT_EQ(orientationOf(written), 1);
    auto bitmap = source->imageAtIndex(0);
    ASSERT_NE(bitmap, nullptr);
    // The photo was written 60 by 20 with orientation 6, a quarter turn, so the upright picture is
    // 20 wide and 60 high. Together with orientation 1 this shows the turn was made in the pixels
    // and not left in the metadata as well.
    EXPECT_EQ(bitmap->width(), 20);
    EXPECT_EQ(bitmap->height(), 60);
    // JPEG is lossy, so its pixels need not come back the same; PNG and TIFF must match byte for
    // byte.
    if (std::string(type) != imageio::kTypeJPEG) {
      EXPECT_EQ(rgbBytes(*bitmap), shown);
    }
    // Drops the window and its photo so that the next type starts from a fresh document.
    controller().resetForTesting();
    settle();
  }
}

// One state decides what Save does, whichever road opened the photo: a file dropped on the
// window and left unedited is not rewritten by the toolbar's Save, and File ▸ Save agrees;
// once edited, both write it.
TEST_F(SavingTest, SaveAfterADropWritesOnlyAnEditedPhoto) {
  const std::string first = apptest::writePhoto(dir, "First.png", 30, 20, imageio::kTypePNG);
  const std::string dropped = apptest::writePhoto(dir, "Harbour.jpg", 60, 40, imageio::kTypeJPEG);
  QuillframeViewController& main = openPhoto(first);
  QWidget* canvas = main.imageView();
  ASSERT_NE(canvas, nullptr);
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped))});
  const QPoint at = canvas->rect().center();
  // A drop reaches a widget after it has accepted the drag's entry, so both events are sent in
  // that order. Both events point at the same QMimeData, which has to outlive them.
  QDragEnterEvent enter(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(canvas, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(canvas, &drop);
  // The dropped photo may still be opening when sendEvent returns, so the test waits for the
  // window to name the new file before it looks at the disk.
  ASSERT_TRUE(runUntil([&] { return main.representedFilename() == dropped; }));
  settle();

  // Rewriting an unedited photo could produce the very same bytes, so the bytes alone would not
  // reveal it. The inode number does, because a save puts a new file in place of the old one; a
  // missing file counts as 0.
  auto inode = [&] {
    struct stat info {};
    return stat(dropped.c_str(), &info) == 0 ? info.st_ino : ino_t(0);
  };
  const ino_t before = inode();
  const std::string bytes = fileBytes(dropped);
  main.outlets().saveButton->performClick();
  settle();
  EXPECT_EQ(inode(), before) << "the unedited file was written again";
  // Compared inside EXPECT_TRUE, so a failure does not print two whole JPEG files as text.
  EXPECT_TRUE(fileBytes(dropped) == bytes);
  EXPECT_FALSE(main.validateUserInterfaceItem("saveMenuItemClick"));

  main.setDocumentEdited(true);
  EXPECT_TRUE(main.validateUserInterfaceItem("saveMenuItemClick"));
  main.outlets().saveButton->performClick();
  settle();
  // A changed inode also shows that the edited photo was written as a separate file and then put
  // in the old one's place, not written over it byte by byte.
  EXPECT_NE(inode(), before);
  EXPECT_FALSE(main.isDocumentEdited());
}

TEST_F(SavingTest, SaveWithoutAWritableFileFallsBackToSaveAs) {
  // A photo whose folder vanished, and one without a file type (pasted), both ask where.
  fs::create_directories(dir.path() / "album");
  std::string path = apptest::writePhoto(dir, "album/Scan.png", 30, 20, imageio::kTypePNG);
  QuillframeViewController& main = openPhoto(path);
  // Removed after opening: the picture is still in memory, but its path leads nowhere. The photo
  // was not edited, so the missing file alone makes needSaveDocument() true.
  fs::remove_all(dir.path() / "album");
  EXPECT_TRUE(main.needSaveDocument()); // its file is gone
  main.saveMenuItemClick();
  ASSERT_NE(main.currentSavePanel(), nullptr);
  EXPECT_EQ(proposedName(), "Scan.png");
  savePanel()->dialog()->reject();
  settle();
  EXPECT_EQ(main.currentSavePanel(), nullptr);

  // The same picture opened again under a bare name, as a paste would do, so it has neither a path
  // nor a type to save to.
  main.openNewImage(main.image(), "Untitled");
  EXPECT_TRUE(main.needSaveDocument());
  main.saveMenuItemClick();
  ASSERT_NE(main.currentSavePanel(), nullptr);
  EXPECT_EQ(proposedName(), "Untitled.png"); // no type: the one chosen last
  savePanel()->dialog()->reject();
  settle();
}

TEST_F(SavingTest, APhotoInTheRunsPrivateFolderIsSavedWhereItLasts) {
  // A camera import lands in a folder that goes away when the program ends: Save must not
  // write the edit there and clear the mark, or quitting would lose it without a word.
  const fs::path folder = foundation::PrivateTempFolder::createUniqueFolder("camera-import");
  ASSERT_FALSE(folder.empty());
  const fs::path path = folder / "IMG_0001.JPG";
  fs::copy_file(apptest::writePhoto(dir, "IMG_0001.JPG", 40, 30), path);
  const auto size = fs::file_size(path);
  QuillframeViewController& main = openPhoto(path.string());
  // A real edit instead of setDocumentEdited(true), so there is something to lose if the save went
  // to the short-lived folder.
  main.rotateLeftButtonClick();
  settle();

  main.saveMenuItemClick();
  ASSERT_NE(main.currentSavePanel(), nullptr);
  EXPECT_NE(fs::path(savePanel()->dialog()->directory().absolutePath().toStdString()), folder);
  // The file ends in .JPG but the proposal in .jpg: the name offered carries the type's own
  // extension, not the file's spelling of it.
  EXPECT_EQ(proposedName(), "IMG_0001.jpg");
  savePanel()->dialog()->reject();
  settle();
  EXPECT_TRUE(main.isDocumentEdited());
  // Rejecting the panel must leave both signs of unsaved work: the edited mark still set and the
  // imported file at its old size.
  EXPECT_EQ(fs::file_size(path), size);
  // This folder lies outside the fixture's own `dir`, so the test removes it itself.
  fs::remove_all(folder);
}

TEST_F(SavingTest, MenuItemsReachTheCommands) {
  std::string path = apptest::writePhoto(dir, "Harbour.png", 30, 20, imageio::kTypePNG);
  QuillframeViewController& main = openPhoto(path);
  // Actions carry the command's name as their object name, so a renamed action is found here as a
  // null pointer. That is why the lookups are asserted before trigger() is called on them.
  auto item = [&](const char* action) {
    return controller().mainMenu()->findChild<QAction*>(action);
  };
  main.setDocumentEdited(true);
  ASSERT_NE(item("saveMenuItemClick"), nullptr);
  item("saveMenuItemClick")->trigger();
  EXPECT_FALSE(main.isDocumentEdited());
  ASSERT_NE(item("saveImage"), nullptr);
  // The photo was saved a moment ago and has a writable file, yet this command opens the panel:
  // saveImage asks for a name where saveMenuItemClick writes in place.
  item("saveImage")->trigger();
  ASSERT_NE(main.currentSavePanel(), nullptr);
  savePanel()->dialog()->reject();
  settle();
  // These actions are looked up but not triggered; the export and preset tests call their commands
  // directly.
  for (const char* action :
       {"exportToPhotoshopItemClick", "exportToPhotoshopElementsItemClick", "exportToMendora",
        "exportToClaritor", "exportToIPhotoItemClick", "exportToApertureItemClick",
        "backupPresetsClick", "restorePresetsClick"})
    EXPECT_NE(item(action), nullptr) << action;
}

TEST_F(SavingTest, SaveAsWritesEachOfferedTypeWithItsOptions) {
  std::string path =
      apptest::writePhoto(dir, "Harbour.png", 64, 48, imageio::kTypePNG, cameraProperties(1));
  QuillframeViewController& main = openPhoto(path);
  // One save: the type picked in the pop-up, the file name confirmed, an optional change to the
  // options, and the bits per component expected in the written file. A null `options` keeps the
  // defaults, and depth 0 skips the depth check.
  struct Case {
    std::string type, name;
    std::function<void(app::QVExportOptionsView&)> options;
    int depth;
  };
  // Builds a step to run later on the open panel's options. Moving the slider from code is
  // followed by an explicit call to its handler, so that the new value is taken up; compression
  // below works the same way.
  auto quality = [](double value) {
    return [value](app::QVExportOptionsView& view) {
      view.qualitySlider()->setDoubleValue(value);
      view.qualityDidChange();
    };
  };
  auto compression = [](int index) {
    return [index](app::QVExportOptionsView& view) {
      view.compressionPopUpButton()->setCurrentIndex(index);
      view.compressionDidChange();
    };
  };
  std::vector<Case> cases = {
      {imageio::kTypeJPEG, "Low.jpg", quality(0.1), 8},
      {imageio::kTypeJPEG, "High.jpg", quality(1.0), 8},
      {imageio::kTypePNG, "Copy.png", nullptr, 8},
      {imageio::kTypeTIFF, "Plain.tiff", compression(0), 16},
      {imageio::kTypeTIFF, "Packed.tiff", compression(1), 16},
      {imageio::kTypeJPEG2000, "Copy.jp2", quality(0.9), 16},
      {imageio::kTypeOpenEXR, "Copy.exr", nullptr, 0},
  };
  // The seven cases cover five types, JPEG and TIFF twice each. Offering a sixth type breaks this
  // line, a reminder to add a case for it.
  ASSERT_EQ(app::QVExportOptionsView::saveTypes().size(), 5u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass starts from the file the last one wrote. After "Low.jpg" the photo is that JPEG,
    // so the next panel proposes the stem "Low", which is why the stem is compared with
    // representedFilename() and not with "Harbour".
    main.setDocumentEdited(true);
    main.saveImage();
    ASSERT_NE(savePanel(), nullptr);
    // The temporary folder may be reached through a symbolic link, so its canonical path is
    // compared with the one the dialog reports.
    EXPECT_EQ(savePanel()->dialog()->directory().absolutePath().toStdString(),
              fs::canonical(dir.path()).string());
    chooseType(c.type);
    EXPECT_EQ(savePanel()->allowedFileTypes(), std::vector<std::string>{c.type});
    EXPECT_EQ(fs::path(proposedName()).stem(), fs::path(main.representedFilename()).stem());
    if (c.options) c.options(*exportOptions());
    confirmSavePanel(c.name);
    std::string written = dir.file(c.name);
    auto source = imageio::ImageSource::createWithPath(written);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->type(), c.type);
    if (c.depth) {
      EXPECT_EQ(source->imageAtIndex(0)->bitsPerComponent(), c.depth);
    }
    // The camera metadata is checked for JPEG, PNG and TIFF; for the other two types the test
    // makes no demand on it.
    if (c.type != imageio::kTypeOpenEXR && c.type != imageio::kTypeJPEG2000) {
      EXPECT_EQ(nested(source->propertiesAtIndex(0), "{TIFF}", "Make"), "Fotoco");
    }
    EXPECT_EQ(main.window()->title(), c.name);
    EXPECT_EQ(main.representedFilename(), written);
    EXPECT_EQ(main.imageUTType(), c.type);
    EXPECT_FALSE(main.isDocumentEdited());
    EXPECT_EQ(controller().recentDocumentURLs().front(), fs::absolute(written).string());
  }
  // Quality 0.1 must give less than half the bytes of quality 1.0, and the compressed TIFF fewer
  // than the plain one. Type and depth would look right even if the options were ignored; the
  // sizes would not.
  EXPECT_LT(fs::file_size(dir.file("Low.jpg")) * 2, fs::file_size(dir.file("High.jpg")));
  EXPECT_LT(fs::file_size(dir.file("Packed.tiff")), fs::file_size(dir.file("Plain.tiff")));
}

// The name confirmed is the file written: a typed extension of a type we write chooses that
// type; any other name takes the chosen type's extension. Either way, a file about to be
// replaced is asked about first, and Cancel leaves it and the panel as they were.
TEST_F(SavingTest, SaveAsWritesTheNamedFileAndAsksBeforeReplacingAny) {
  const std::string victim = apptest::writePhoto(dir, "victim.jpg", 30, 20);
  const std::string victimBytes = fileBytes(victim);
  QuillframeViewController& main =
      openPhoto(apptest::writePhoto(dir, "Harbour.png", 40, 30, imageio::kTypePNG));
  struct Case {
    std::string chosen, typed, written, type;
  };
  // The first case picks JPEG but types "victim.png" beside an existing victim.jpg: the typed
  // extension has to win, or the victim would be the target. In the last, .bmp is not a type on
  // offer, so the chosen PNG gives "Paint.png". No target exists yet, so no question is expected.
  for (const Case& c : {Case{imageio::kTypeJPEG, "victim.png", "victim.png", imageio::kTypePNG},
                        Case{imageio::kTypePNG, "Renamed.JPG", "Renamed.JPG", imageio::kTypeJPEG},
                        Case{imageio::kTypeJPEG, "Scan.tif", "Scan.tif", imageio::kTypeTIFF},
                        Case{imageio::kTypePNG, "Paint.bmp", "Paint.png", imageio::kTypePNG}}) {
    SCOPED_TRACE(c.typed);
    main.setDocumentEdited(true);
    main.saveImage();
    chooseType(c.chosen);
    confirmSavePanel(c.typed);
    EXPECT_EQ(savePanel(), nullptr);
    auto source = imageio::ImageSource::createWithPath(dir.file(c.written));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->type(), c.type);
    EXPECT_EQ(main.imageUTType(), c.type);
    EXPECT_EQ(main.representedFilename(), dir.file(c.written));
  }
  EXPECT_EQ(fileBytes(victim), victimBytes);
  EXPECT_FALSE(fs::exists(dir.file("Paint.bmp")));

  // Finds the replace question inside the open panel. A box that was answered may remain as a
  // hidden child of the dialog, so one that is not visible counts as none.
  auto question = [&]() -> QMessageBox* {
    auto* box =
        savePanel() ? savePanel()->dialog()->findChild<QMessageBox*>("replaceQuestion") : nullptr;
    return box && box->isVisible() ? box : nullptr;
  };
  // Clicks the button by its exact text, then lets the answer take effect. It needs an open
  // question, so callers assert question() first.
  auto answer = [&](const char* title) {
    for (QAbstractButton* button : question()->buttons())
      if (button->text() == title) button->click();
    settle();
  };
  // Three ways to reach an existing file. "victim" gains .jpg from the chosen type, "victim.jpg"
  // names it outright, and "Paint.bmp" turns into Paint.png, which the loop above has written. The
  // question has to name the final file, not the text typed.
  for (const char* typed : {"victim", "victim.jpg", "Paint.bmp"}) {
    SCOPED_TRACE(typed);
    main.saveImage();
    chooseType(std::string(typed) == "Paint.bmp" ? imageio::kTypePNG : imageio::kTypeJPEG);
    confirmSavePanel(typed);
    ASSERT_NE(question(), nullptr);
    EXPECT_NE(
        question()->text().indexOf(std::string(typed) == "Paint.bmp" ? "Paint.png" : "victim.jpg"),
        -1)
        << question()->text().toStdString();
    answer("Cancel");
    ASSERT_NE(savePanel(), nullptr) << "the panel stays for another name";
    savePanel()->dialog()->reject();
    settle();
  }
  EXPECT_EQ(fileBytes(victim), victimBytes);

  main.saveImage();
  chooseType(imageio::kTypeJPEG);
  confirmSavePanel("victim.jpg");
  ASSERT_NE(question(), nullptr);
  answer("Replace");
  EXPECT_EQ(savePanel(), nullptr);
  // The replaced file now holds the 40 by 30 photo, so its bytes must differ, and the window must
  // regard it as its own file.
  EXPECT_NE(fileBytes(victim), victimBytes);
  EXPECT_EQ(main.representedFilename(), victim);
}

TEST_F(SavingTest, FailedSaveKeepsTheOriginalAndTellsTheUser) {
  std::string path = apptest::writePhoto(dir, "Harbour.png", 40, 30, imageio::kTypePNG);
  std::string original = fileBytes(path);
  QuillframeViewController& main = openPhoto(path);
  // The folder inside keeps taken.png from being empty, so it shows at the end whether a failed
  // save cleared away what stood in its path.
  fs::create_directories(dir.path() / "taken.png" / "inside"); // a folder in the way
  struct Case {
    std::string name, target;
  };
  for (const Case& c : {Case{"folder missing", dir.file("missing/Harbour.png")},
                        Case{"a folder in the way", dir.file("taken.png")}}) {
    SCOPED_TRACE(c.name);
    main.setDocumentEdited(true);
    // Calls the writing step directly with a target that must fail, past the panel and its
    // questions. After the alert, the edited mark, the file name and the title all have to be
    // those from before the attempt.
    EXPECT_FALSE(main.saveImageAtPath(c.target, imageio::kTypePNG, main.imageProperties(), false));
    QMessageBox* alert = main.currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text().toStdString(), "The photo cannot be saved.");
    EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(alert->informativeText().isEmpty());
    EXPECT_TRUE(answerAlert("OK"));
    EXPECT_TRUE(main.isDocumentEdited());
    EXPECT_EQ(main.representedFilename(), path);
    EXPECT_EQ(main.window()->title(), "Harbour.png");
  }
  EXPECT_TRUE(fs::is_directory(dir.path() / "taken.png" / "inside"));

  // A read-only folder refuses the save in place; the file stays as it was, and nothing
  // half-written is left beside it.
  if (geteuid() != 0) {
    fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::remove);
    main.saveMenuItemClick();
    // Write permission comes back before the checks, so a failing check cannot leave behind a
    // folder that the fixture is unable to empty.
    fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(alertText(), "The photo cannot be saved.");
    EXPECT_TRUE(answerAlert("OK"));
    EXPECT_TRUE(main.isDocumentEdited());
  }
  EXPECT_EQ(fileBytes(path), original);
  // Counts regular files directly in the folder. Harbour.png is the one expected, and taken.png is
  // a directory and so not counted; a leftover temporary file would make it 2.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
}

TEST_F(SavingTest, SavePromptPathsAndTheCloseThatFollows) {
  std::string path = apptest::writePhoto(dir, "Harbour.png", 40, 30, imageio::kTypePNG);
  std::string original = fileBytes(path);
  QuillframeViewController& main = openPhoto(path);
  main.setDocumentEdited(true);
  // For an edited photo this answers false at once and raises the save question, which the next
  // step answers; the close itself has to wait for that answer.
  EXPECT_FALSE(main.shouldCloseDocument());

  // Cancel: nothing closes.
  ASSERT_TRUE(answerAlert("Cancel"));
  EXPECT_TRUE(exits.empty());
  // Save, then cancelling the panel: the close waiting for the save is dropped, so a later
  // save does not close the window.
  main.closeDocumentWithSaving();
  ASSERT_TRUE(answerAlert("Save"));
  // Saving on the way to a close asks for a name in the panel even though the photo has a file.
  // The panel need not be there as soon as the alert is answered, hence the wait.
  ASSERT_TRUE(runUntil([&] { return savePanel() != nullptr; }));
  savePanel()->dialog()->reject();
  settle();
  main.saveImage();
  confirmSavePanel("Later.png");
  EXPECT_TRUE(fs::exists(dir.file("Later.png")));
  EXPECT_TRUE(exits.empty());

  // Save, with a failing write: the alert, and still no close.
  main.setDocumentEdited(true);
  main.closeDocumentWithSaving();
  ASSERT_TRUE(answerAlert("Save"));
  ASSERT_TRUE(runUntil([&] { return savePanel() != nullptr; }));
  // The folder chosen in the panel goes away before the write.
  fs::create_directories(dir.path() / "Shared");
  // The folder has to exist for the dialog to take it as its directory, so it is made, chosen and
  // removed, in that order, before the name is confirmed.
  savePanel()->dialog()->setDirectory(QString::fromStdString(dir.file("Shared")));
  fs::remove_all(dir.path() / "Shared");
  confirmSavePanel("Busy.png");
  EXPECT_EQ(alertText(), "The photo cannot be saved.");
  ASSERT_TRUE(answerAlert("OK"));
  settle();
  EXPECT_TRUE(exits.empty());

  // Save and confirm: written, then closed with 112.
  main.closeDocumentWithSaving();
  ASSERT_TRUE(answerAlert("Save"));
  ASSERT_TRUE(runUntil([&] { return savePanel() != nullptr; }));
  confirmSavePanel("Final.png");
  EXPECT_TRUE(fs::exists(dir.file("Final.png")));
  ASSERT_TRUE(runUntil([&] { return !exits.empty(); }));
  // Comparing the whole list shows that the earlier cancelled and failed attempts left no exit
  // behind. The original file is untouched as well, since the saves went to other names.
  EXPECT_EQ(exits, std::vector<int>{112});
  EXPECT_EQ(fileBytes(path), original);
}

TEST_F(SavingTest, DontSaveClosesWithoutWritingAndAnUneditedPhotoClosesAtOnce) {
  std::string path = apptest::writePhoto(dir, "Harbour.png", 40, 30, imageio::kTypePNG);
  std::string original = fileBytes(path);
  QuillframeViewController& main = openPhoto(path);
  EXPECT_FALSE(main.needSaveDocument());
  // An unedited photo may close straight away; once marked edited, the same photo brings up the
  // question.
  EXPECT_TRUE(main.shouldCloseDocument());
  main.setDocumentEdited(true);
  main.closeApplication();
  ASSERT_TRUE(answerAlert("Don't Save"));
  ASSERT_TRUE(runUntil([&] { return !exits.empty(); }));
  EXPECT_EQ(exits, std::vector<int>{112});
  EXPECT_EQ(fileBytes(path), original);
}

TEST_F(SavingTest, PluginSaveWritesBackToTheHostFile) {
  struct Case {
    std::string name, type, expected;
  };
  for (const Case& c : {Case{"host.png", imageio::kTypePNG, imageio::kTypePNG},
                        Case{"host.tif", imageio::kTypeTIFF, imageio::kTypeTIFF}}) {
    SCOPED_TRACE(c.name);
    std::string path = apptest::writePhoto(dir, c.name, 30, 20, c.type);
    auto& plugin = services::QVSPluginModeManager::sharedManager();
    // The plugin manager is shared by the whole program, so its state is cleared before a case and
    // again after it; otherwise later tests would run in plugin mode.
    plugin.resetForTesting();
    plugin.configureWithArguments({path, "-QVPluginMode"});
    QuillframeViewController& main = openPhoto(path);
    // With the host's file gone, finding one at that path later proves that the save wrote it.
    fs::remove(path);
    // In plugin mode this command skips the panel it opens elsewhere and writes to the path given
    // in the arguments, keeping the file's type.
    main.saveImage();
    EXPECT_EQ(main.currentSavePanel(), nullptr);
    auto source = imageio::ImageSource::createWithPath(path);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->type(), c.expected);
    main.closeApplication(); // the host's Cancel path
    ASSERT_TRUE(runUntil([&] { return !exits.empty(); }));
    EXPECT_EQ(exits.back(), 112);
    // Closing the application counts as cancelling the session, even though a save went before it.
    EXPECT_EQ(plugin.sessionOutcome(), "cancelled");
    controller().resetForTesting();
    settle();
    plugin.resetForTesting();
  }
}

TEST_F(SavingTest, ExportToAnApplicationWritesATiffCopyFirstUnlessTheFileIsAnUneditedTiff) {
  installed = {"com.adobe.Photoshop"};
  std::string tiff = apptest::writePhoto(dir, "Scan.tiff", 30, 20, imageio::kTypeTIFF);
  QuillframeViewController& main = openPhoto(tiff);
  main.exportToPhotoshopItemClick();
  EXPECT_EQ(alertText(), "");
  ASSERT_EQ(opened.size(), 1u);
  // An unedited TIFF is handed over under its own path: no alert, no copy.
  EXPECT_EQ(opened[0], std::make_pair(tiff, std::string("com.adobe.Photoshop")));

  std::string jpeg =
      apptest::writePhoto(dir, "Harbour.jpg", 30, 20, imageio::kTypeJPEG, cameraProperties(1));
  controller().openDocumentWithContentsOfURL(jpeg, true);
  std::string first = (fs::path(temporary()) / "Harbour.tiff").string();
  // The loop below exports twice. "Harbour.tiff" still exists the second time, so that copy
  // becomes "Harbour 2.tiff" and the first is not overwritten while the other application may have
  // it open.
  std::string second = (fs::path(temporary()) / "Harbour 2.tiff").string();
  main.exportToPhotoshopItemClick();
  EXPECT_EQ(alertText(), "Lumiscope Pro will save a copy of the photo for Adobe Photoshop.");
  ASSERT_TRUE(answerAlert("Cancel"));
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_FALSE(fs::exists(first));
  for (const std::string& expected : {first, second}) {
    main.exportToPhotoshopItemClick();
    ASSERT_TRUE(answerAlert("OK"));
    // The copy is written after the alert is answered, so the test waits until the last open
    // request names the expected file.
    ASSERT_TRUE(runUntil([&] { return opened.size() >= 2 && opened.back().first == expected; }));
    auto source = imageio::ImageSource::createWithPath(expected);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->type(), imageio::kTypeTIFF);
    EXPECT_EQ(nested(source->propertiesAtIndex(0), "{TIFF}", "Make"), "Fotoco");
  }
  // The copy is not the photo's file: a later Save still rewrites the JPEG as a JPEG.
  EXPECT_EQ(main.imageUTType(), imageio::kTypeJPEG);
  EXPECT_EQ(main.representedFilename(), jpeg);

  // Not installed: Lightroom does nothing; a sibling product opens its page instead.
  size_t before = opened.size();
  main.exportToLightroomItemClick();
  EXPECT_TRUE(answerAlert("OK"));
  settle();
  EXPECT_EQ(opened.size(), before);
  // Without a store page of the installation's, the user learns what is missing.
  unsetenv("LUMI_PAGE_STORE");
  main.exportToMendora(QuillframeViewController::kExportMendora);
  EXPECT_EQ(alertText(), "Mendora is not installed.");
  EXPECT_TRUE(answerAlert("OK"));
  EXPECT_TRUE(addresses.empty());
  // With a store page configured, the missing application leads to that address and no alert. The
  // variable is removed straight after the call, so it cannot influence later tests.
  setenv("LUMI_PAGE_STORE", "https://store.example/quorvel", 1);
  main.exportToMendora(QuillframeViewController::kExportMendora);
  unsetenv("LUMI_PAGE_STORE");
  EXPECT_EQ(alertText(), "");
  EXPECT_EQ(addresses, (std::vector<std::string>{"https://store.example/quorvel"}));
  // Now installed, the same command takes the other road: the alert about a copy, then an open
  // request carrying the application's identifier.
  installed.insert("com.quorvel.mendora");
  main.exportToMendora(QuillframeViewController::kExportMendora);
  ASSERT_TRUE(answerAlert("OK"));
  ASSERT_TRUE(runUntil([&] { return opened.size() == before + 1; }));
  EXPECT_EQ(opened.back().second, "com.quorvel.mendora");
}

TEST_F(SavingTest, TheLauncherGetsTheExportedCopy) {
  std::string jpeg = apptest::writePhoto(dir, "Harbour.jpg", 30, 20);
  QuillframeViewController& main = openPhoto(jpeg);
  std::vector<std::string> handed;
  // The callback writes into a local list by reference, so the test has to stay until the list is
  // filled. It receives the copy's path, and the file must exist by then.
  main.prepareImageForDockstrip([&](const std::vector<std::string>& paths) { handed = paths; });
  ASSERT_TRUE(answerAlert("OK"));
  ASSERT_TRUE(runUntil([&] { return !handed.empty(); }));
  EXPECT_EQ(handed, std::vector<std::string>{(fs::path(temporary()) / "Harbour.tiff").string()});
  EXPECT_TRUE(fs::exists(handed.front()));
}

TEST_F(SavingTest, PhotoLibraryCopiesTakeTheNextFreeName) {
  installed = {app::ExportController::kPhotoLibraryID};
  std::string jpeg =
      apptest::writePhoto(dir, "Harbour.jpg", 30, 20, imageio::kTypeJPEG, cameraProperties(1));
  QuillframeViewController& main = openPhoto(jpeg);
  main.exportToIPhotoItemClick();
  main.exportToApertureItemClick();
  std::string first = (fs::path(temporary()) / "LumiscopeExportedImage.jpg").string();
  std::string second = (fs::path(temporary()) / "LumiscopeExportedImage 2.jpg").string();
  // Checked without waiting: both commands have made their requests by the time they return. They
  // share one fixed base name, so the second copy takes " 2" instead of replacing the first.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], std::make_pair(first, std::string("com.apple.iPhoto")));
  EXPECT_EQ(opened[1], std::make_pair(second, std::string("com.apple.Aperture")));
  auto source = imageio::ImageSource::createWithPath(second);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->type(), imageio::kTypeJPEG);
  EXPECT_EQ(nested(source->propertiesAtIndex(0), "{TIFF}", "Model"), "F-100");

  app::ExportController empty;
  empty.initWithImage(nullptr, {});
  foundation::Error error;
  EXPECT_FALSE(empty.preparedImagePathToExport(&error));
  EXPECT_EQ(error.code, 0); // no picture: nothing to report

  // The temporary folder cannot be made: the reason is shown, nothing is opened.
  const std::string folder = temporary();
  fs::remove_all(folder);
  // A plain file now has the folder's name, so the folder cannot be created. The unnamed stream
  // closes at the end of the statement, before the export runs.
  std::ofstream(folder) << "a file where the folder should be";
  main.exportToIPhotoItemClick();
  EXPECT_NE(alertText(), "");
  EXPECT_EQ(opened.size(), 2u);
  answerAlert("OK");
}

TEST_F(SavingTest, FileNamesFollowTheChosenType) {
  using Panel = app::QVFileDialogSavePanel;
  // Four rules in turn: a bare name gains the type's extension; one already fitting the type
  // stays, spelling and case included; an extension of another image type is replaced; and ".2
  // final" is no extension but part of the name, so ".png" is added after it instead of cutting
  // the name to "v1".
  EXPECT_EQ(Panel::pathWithExtensionForType("/a/Harbour", imageio::kTypeJPEG), "/a/Harbour.jpg");
  EXPECT_EQ(Panel::pathWithExtensionForType("/a/Harbour.JPEG", imageio::kTypeJPEG),
            "/a/Harbour.JPEG");
  EXPECT_EQ(Panel::pathWithExtensionForType("/a/Harbour.png", imageio::kTypeTIFF),
            "/a/Harbour.tiff");
  EXPECT_EQ(Panel::pathWithExtensionForType("/a/v1.2 final", imageio::kTypePNG),
            "/a/v1.2 final.png");
}

} // namespace

namespace {

// Presets and pushed effects live in shared managers and outlast a test, so the tests here empty
// what they use, at the start where they depend on it and at the end for those that follow.
class SavingWithEffectsTest : public SavingTest {
protected:
  static PostProcessesManager& engine() {
    return PostProcessesManager::sharedPostProcessesManager();
  }
  static CustomPresetsManager& presets() {
    return CustomPresetsManager::sharedCustomPresetsManager();
  }
  static void removeAllPresets() {
    // Deletes the first preset until none is left, so no index has to be adjusted as the list
    // shrinks.
    while (presets().presetsCount() > 0)
      presets().deletePreset(presets().presetWithIndex(0));
  }
  // Chooses `path` in the presets panel.
  void choosePresetsFile(const std::string& path) {
    QFileDialog* panel = window()->currentPresetsPanel();
    ASSERT_NE(panel, nullptr);
    // The folder is set on the dialog and just the file name is typed, so `path` has to be a full
    // path. Selections are cleared and the dialog accepted the same way as in confirmSavePanel.
    panel->setDirectory(QString::fromStdString(fs::path(path).parent_path().string()));
    for (auto* list : panel->findChildren<QAbstractItemView*>())
      if (list->selectionModel()) list->selectionModel()->clearSelection();
    panel->findChild<QLineEdit*>("fileNameEdit")
        ->setText(QString::fromStdString(fs::path(path).filename().string()));
    static_cast<QDialog*>(panel)->accept();
    settle();
  }
  static void removeAllStackSteps() {
    while (!presets().currentPostProcessesAndPresetsArray().empty())
      presets().removeLastEffectOrPreset();
  }
  std::vector<std::string> presetNames() {
    std::vector<std::string> names;
    for (const auto& preset : presets().presets())
      names.push_back(preset->name());
    return names;
  }
};

TEST_F(SavingWithEffectsTest, SaveWithAPreviewedEffectAppliesItFirst) {
  std::string path = apptest::writePhoto(dir, "Harbour.png", 48, 32, imageio::kTypePNG);
  std::string original = fileBytes(path);
  QuillframeViewController& main = openPhoto(path);
  QuillframeViewController::ImagePtr photo = main.image();
  main.selectPostProcess(engine().postProcessWithName("Sepia"));
  // Choosing an effect starts a preview and leaves the photo itself alone. The test waits for the
  // preview, so that the save below meets an effect that is shown but not yet applied.
  ASSERT_TRUE(runUntil([&] { return main.imageView()->previewImage() != nullptr; }));
  ASSERT_TRUE(main.needApplyCurrentPostProcessOrPreset());

  main.saveMenuItemClick();
  EXPECT_EQ(fileBytes(path), original); // nothing written before the effect is applied
  // Applying the effect finishes after the command has returned, and the write follows it, so the
  // test polls the file until its bytes change.
  ASSERT_TRUE(runUntil([&] { return fileBytes(path) != original; }));
  EXPECT_NE(main.image(), photo);
  EXPECT_FALSE(main.needApplyCurrentPostProcessOrPreset());
  auto saved = imageio::ImageSource::createWithPath(path)->imageAtIndex(0);
  // The saved PNG has to equal the window's new picture, which shows that the applied result was
  // written and not the photo as opened.
  EXPECT_EQ(rgbBytes(*saved), rgbBytes(*main.image()->representations().front()));
  EXPECT_FALSE(main.isDocumentEdited());
  removeAllStackSteps();
}

TEST_F(SavingWithEffectsTest, PresetsBackupRestoresAtOnceOrAfterAskingToReplace) {
  removeAllPresets();
  presets().pushEffect(engine().postProcessWithName("Sepia"));
  presets().addPreset(presets().createCustomPresetWithName("Mine"));
  QuillframeViewController& main =
      openPhoto(apptest::writePhoto(dir, "Harbour.png", 30, 20, imageio::kTypePNG));
  std::string backup = dir.file("presets.backup");

  main.backupPresetsClick();
  ASSERT_NE(main.currentPresetsPanel(), nullptr);
  EXPECT_EQ(main.currentPresetsPanel()->findChild<QLineEdit*>("fileNameEdit")->text(),
            "presets.backup");
  choosePresetsFile(backup);
  ASSERT_TRUE(fs::exists(backup));

  // No presets: restored without asking.
  removeAllPresets();
  main.restorePresetsClick();
  choosePresetsFile(backup);
  EXPECT_EQ(alertText(), "");
  EXPECT_EQ(presetNames(), std::vector<std::string>{"Mine"});

  // Presets there: asked first; Cancel keeps them, Replace... restores.
  presets().addPreset(presets().createCustomPresetWithName("Other"));
  // Cancel first, then Replace. The question coming up again in the second pass shows that Cancel
  // left presets in place. The list ends as "Mine" alone, so a restore replaces the presets and
  // does not merge "Other" in.
  for (const char* answer : {"Cancel", "Replace..."}) {
    main.restorePresetsClick();
    choosePresetsFile(backup);
    EXPECT_EQ(alertText(), "Replace your presets with the ones in the backup?");
    ASSERT_TRUE(answerAlert(answer));
  }
  EXPECT_EQ(presetNames(), std::vector<std::string>{"Mine"});

  // A file that is no backup changes nothing and says so.
  std::string damaged = apptest::writeText(dir, "damaged.backup", "not an archive");
  // With no presets there is no question about replacing, so the alert that comes up can only be
  // the one about the damaged file.
  removeAllPresets();
  main.restorePresetsClick();
  choosePresetsFile(damaged);
  EXPECT_EQ(alertText(), "The presets cannot be restored.");
  answerAlert("OK");
  EXPECT_EQ(presets().presetsCount(), 0u);
  removeAllStackSteps();
}

} // namespace

namespace {

// The Save As panel over the sample photo, and the photo saved as PNG and as JPEG, written
// into LUMI_APP_SCREENSHOT_DIR for a person to look at.
TEST_F(SavingTest, Screenshots) {
  const char* folder = std::getenv("LUMI_APP_SCREENSHOT_DIR");
  if (!folder) GTEST_SKIP() << "set LUMI_APP_SCREENSHOT_DIR to write the pictures";
  fs::path out(folder);
  fs::create_directories(out);
  // LUMI_SAMPLE_PHOTO picks another photo (one with camera metadata, say).
  const char* given = std::getenv("LUMI_SAMPLE_PHOTO");
  std::string sample =
      given ? std::string(given)
            : (fs::path(foundation::Bundle::mainBundle().resourcePath()) / "sample_photo.jpg")
                  .string();
  ASSERT_TRUE(fs::exists(sample)) << sample;
  // Works on a copy in the fixture's folder, so the sample photo stays as it is.
  std::string photo = dir.file("sample_photo.jpg");
  fs::copy_file(sample, photo);
  QuillframeViewController& main = openPhoto(photo);
  for (const char* type : {imageio::kTypePNG, imageio::kTypeJPEG}) {
    main.saveImage();
    ASSERT_NE(savePanel(), nullptr);
    chooseType(type);
    savePanel()->dialog()->resize(760, 560);
    settle();
    std::string name = std::string("save-panel-") + (type == imageio::kTypePNG ? "png" : "jpeg");
    EXPECT_TRUE(savePanel()->dialog()->grab().save(
        QString::fromStdString((out / (name + ".png")).string())));
    std::string file =
        (out / (std::string("sample-saved.") + (type == imageio::kTypePNG ? "png" : "jpg")))
            .string();
    // Output left by an earlier run would bring up the question about replacing, and the save
    // would then wait for an answer.
    fs::remove(file);
    // Changed after the picture is taken, so the screenshot shows the panel in the folder it
    // opened with.
    savePanel()->dialog()->setDirectory(QString::fromStdString(out.string()));
    confirmSavePanel(fs::path(file).filename().string());
    EXPECT_TRUE(fs::exists(file));
  }
}

} // namespace

namespace {

// An 8-bit RGB TIFF of one row of colours that embeds a wide-gamut RGB profile.
std::string writeWideGamutTiff(const testsupport::TempDir& dir) {
  // The x and y chromaticities of red, green and blue. Red and blue are those of sRGB, but green
  // at 0.21, 0.71 lies well outside its 0.30, 0.60, which is what makes the profile wide.
  const double adobe[3][2] = {{0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}};
  const std::string path = dir.file("Chart.tiff");
  // One pixel for each colour. The pure green comes first and cannot be shown in sRGB without
  // clipping, while the grey lies within both.
  imageio_test::writeTiffWithProfile(path, {0x00FF00, 0xFF0000, 0x0000FF, 0x808080},
                                     imageio_test::rgbProfile("Wide RGB", adobe));
  return path;
}

TEST_F(SavingTest, SaveInPlaceKeepsTheJpegsQualityAndSubsampling) {
  Value properties;
  // Set when the photo is first written, at 0.95, and expected back as 95 after the save. No panel
  // is involved, so the value can come only from the file itself.
  properties[imageio::kImageDestinationLossyCompressionQuality] = 0.95;
  const std::string path =
      apptest::writePhoto(dir, "Harbour.jpg", 64, 48, imageio::kTypeJPEG, properties);
  QuillframeViewController& main = openPhoto(path);
  main.setDocumentEdited(true);
  main.saveMenuItemClick();
  EXPECT_FALSE(main.isDocumentEdited());
  const std::string bytes = fileBytes(path);
  const auto form =
      imageio::FileForm::read(foundation::Data(bytes.begin(), bytes.end()), imageio::kTypeJPEG);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->jpegQuality, 95);
  // Luma sampled 1 by 1 means the colour is stored at full resolution, not halved as in a 2 by 2
  // JPEG. A save with other settings would show here even if the quality matched.
  EXPECT_EQ(form->jpegLumaSampling, std::pair(1, 1));
}

// Saved over itself or as another file that holds transparency, the photo keeps it without a
// question; a JPEG cannot, and the user is asked first, Return keeping the file unwritten.
TEST_F(SavingTest, TransparencyIsKeptWhereTheFileHoldsItAndFlattenedOnlyWhenTheUserAgrees) {
  std::vector<uint8_t> pixels(16 * 8 * 4, 200);
  // Starts at the first pixel's alpha byte and steps two pixels on: index 3 clears bytes 0 to 3,
  // index 11 clears bytes 8 to 11. The pixels between keep alpha 200, so partial transparency has
  // to survive as well as full.
  for (size_t i = 3; i < pixels.size(); i += 8)
    pixels[i - 3] = pixels[i - 2] = pixels[i - 1] = pixels[i] = 0; // every other pixel clear
  const std::string path = dir.file("Logo.png");
  auto destination = imageio::ImageDestination::createWithPath(path, imageio::kTypePNG);
  destination->addImage(
      graphics::Image::create(16, 8, graphics::PixelLayout::RGBA8, 16 * 4, std::move(pixels)));
  ASSERT_TRUE(destination->finalize());
  const std::vector<uint8_t> alphas = alphasOf(path);

  QuillframeViewController& main = openPhoto(path);
  main.setDocumentEdited(true);
  main.saveMenuItemClick();
  EXPECT_EQ(alertText(), "");
  EXPECT_FALSE(main.isDocumentEdited());
  EXPECT_EQ(alphasOf(path), alphas);

  main.setDocumentEdited(true);
  main.saveImage();
  confirmSavePanel("Logo.tiff");
  EXPECT_EQ(alertText(), "");
  EXPECT_EQ(alphasOf(dir.file("Logo.tiff")), alphas);

  main.setDocumentEdited(true);
  main.saveImage();
  confirmSavePanel("Logo.jpg");
  EXPECT_EQ(alertText(), "This photo has transparent areas.");
  ASSERT_NE(main.currentAlert()->defaultButton(), nullptr);
  // Return presses the default button, so a hasty answer leaves the JPEG unwritten.
  EXPECT_EQ(main.currentAlert()->defaultButton()->text(), "Cancel");
  ASSERT_TRUE(answerAlert("Cancel"));
  EXPECT_FALSE(fs::exists(dir.file("Logo.jpg")));
  EXPECT_TRUE(main.isDocumentEdited());

  // Cancel left the edited mark in place, so the photo is not marked again here.
  main.saveImage();
  confirmSavePanel("Logo.jpg");
  ASSERT_TRUE(answerAlert("Save"));
  EXPECT_TRUE(fs::exists(dir.file("Logo.jpg")));
  EXPECT_FALSE(main.isDocumentEdited());
  // The JPEG is the photo's file now: it holds nothing left to ask about.
  main.setDocumentEdited(true);
  main.saveMenuItemClick();
  EXPECT_EQ(alertText(), "");
  EXPECT_FALSE(main.isDocumentEdited());
}

// The reduction made on opening never replaces the full-size file without a word.
TEST_F(SavingTest, SavingOverAPhotoReducedOnOpeningAsksFirst) {
  // Lowers the size at which photos are reduced to 10,000 pixels. The 200 by 150 photo has 30,000,
  // so a small, quickly written file goes through the same path as a huge one.
  imageio::setWorkingImagePixelsForTesting(10000);
  const std::string path = apptest::writePhoto(dir, "Large.tiff", 200, 150, imageio::kTypeTIFF);
  const std::string original = fileBytes(path);
  // Opened step by step instead of through openPhoto, which expects the picture at once. Here the
  // window may still be reducing it, and saving has to wait until that is done.
  controller().openUntitledDocumentAndDisplay(true);
  controller().openDocumentWithContentsOfURL(path, true);
  ASSERT_TRUE(runUntil([&] { return window()->image() && !window()->isReducingImage(); }));
  QuillframeViewController& main = *window();
  main.setDocumentEdited(true);

  main.saveMenuItemClick();
  EXPECT_EQ(alertText(), "This photo was reduced when it was opened.");
  ASSERT_TRUE(answerAlert("Cancel"));
  EXPECT_EQ(fileBytes(path), original);
  main.saveMenuItemClick();
  ASSERT_TRUE(answerAlert("Save As..."));
  // The panel is there as soon as the alert is answered, without waiting. Rejecting it leaves the
  // file alone and the photo still marked edited for the last attempt.
  ASSERT_NE(savePanel(), nullptr);
  savePanel()->dialog()->reject();
  settle();
  EXPECT_EQ(fileBytes(path), original);
  EXPECT_TRUE(main.isDocumentEdited());

  main.saveMenuItemClick();
  ASSERT_TRUE(answerAlert("Save"));
  EXPECT_NE(fileBytes(path), original);
  EXPECT_FALSE(main.isDocumentEdited());
}

TEST_F(SavingTest, AWideGamutPhotoTellsOnceThatItIsShownInSrgbAndSavedInItsOwnProfile) {
  QuillframeViewController& main = openPhoto(writeWideGamutTiff(dir));
  settle();
  EXPECT_EQ(alertText(), "This photo has colours beyond sRGB.");
  EXPECT_NE(main.currentAlert()->informativeText().toStdString().find("clipped"),
            std::string::npos);
  ASSERT_TRUE(answerAlert("OK"));
  main.setDocumentEdited(true);
  main.saveMenuItemClick();
  // The notice about colours came on opening and must not come back on saving.
  EXPECT_EQ(alertText(), "");
  auto saved = imageio::ImageSource::createWithPath(dir.file("Chart.tiff"));
  ASSERT_TRUE(saved);
  // Saved over itself, the file keeps its profile.
  EXPECT_TRUE(saved->isWideGamutAtIndex(0));

  // A plain photo in a fresh window shows that the notice depends on the file's profile and does
  // not come up for other photos.
  controller().resetForTesting();
  settle();
  openPhoto(apptest::writePhoto(dir, "Plain.jpg", 20, 20));
  settle();
  EXPECT_EQ(alertText(), "");
}

TEST_F(SavingTest, SaveAsOffersTheTiffDepth) {
  QuillframeViewController& main = openPhoto(apptest::writePhoto(dir, "Harbour.jpg", 20, 20));
  main.saveImage();
  chooseType(imageio::kTypeTIFF);
  ASSERT_NE(exportOptions(), nullptr);
  // isHidden() reports whether the control itself was hidden, whatever the state of the windows
  // around it, so the check does not depend on the panel being drawn on a screen.
  EXPECT_FALSE(exportOptions()->depthPopUpView()->isHidden());
  savePanel()->dialog()->reject();
  settle();
}

} // namespace
