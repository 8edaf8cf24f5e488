/*
 * Checks which installed programs are offered for export and what file each one is handed. The
 * fixture points the desktop data folders at temporary ones and fills them with entries whose Exec
 * lines run small shell scripts. A test opens a photo, triggers an item of the Export menu, waits
 * for the script's log and compares the logged arguments, and often the file they name, with what
 * it expects. The log must be awaited before it is read, and removed before the same program is
 * started again. The last test needs no application: it reads entries and expands their commands
 * directly.
 */
#include "AppTestSupport.h"

#include "app/DesktopEntry.h"
#include "app/ExportController.h"
#include "app/QVWorkspace.h"
#include "canvas/QVImageView.h"
#include "engine/CustomPresetsManager.h"
#include "engine/PostProcess.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <QAction>
#include <QMenu>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using apptest::AppFixture;

namespace {

namespace fs = std::filesystem;
using Application = app::QVWorkspace::ImageApplication;

// Installed applications as a desktop finds them, each a fake program that writes the
// arguments it was started with to a file of its own.
class ExportToApplicationsTest : public AppFixture {
protected:
  ExportToApplicationsTest() {
    fs::create_directories(home.path() / "applications");
    fs::create_directories(system.path() / "applications");
    saveVariable("XDG_DATA_HOME", home.path().string());
    saveVariable("XDG_DATA_DIRS", system.path().string());
    // Lists TIFF among its types, so the tests expect it to get a TIFF. The %U stands after a
    // fixed argument, which shows that the order of arguments is kept.
    install(system, "pixel-editor",
            "Name=Pixel Editor\nCategories=Graphics;2DGraphics;RasterGraphics;\n"
            "MimeType=image/png;image/tiff;\n",
            "--new-window %U");
    // The Photography category is what makes this one a photo manager in the expected list. The
    // quotes around --import belong to the Exec syntax and must be gone from the argument the
    // program receives.
    install(system, "photo-shelf",
            "Name=Photo Shelf\nCategories=Graphics;Photography;\n"
            "MimeType=image/jpeg;image/x-canon-cr2;\n",
            "\"--import\" %f");
    // Not offered: a viewer, a hidden entry, a missing program, an editor of other types,
    // no graphics program, this program itself, and an entry the user's own folder hides.
    install(system, "picture-viewer",
            "Name=Viewer\nCategories=Graphics;RasterGraphics;Viewer;\n"
            "MimeType=image/tiff;\n");
    install(system, "quiet-editor",
            "Name=Quiet\nNoDisplay=true\nCategories=Graphics;RasterGraphics;\n"
            "MimeType=image/tiff;\n");
    install(system, "gone-editor",
            "Name=Gone\nTryExec=/nonexistent/gone\n"
            "Categories=Graphics;RasterGraphics;\nMimeType=image/tiff;\n");
    install(system, "vector-tool",
            "Name=Vectors\nCategories=Graphics;VectorGraphics;2DGraphics;\n"
            "MimeType=image/svg+xml;\n");
    install(system, "notes", "Name=Notes\nCategories=Utility;TextEditor;\nMimeType=image/tiff;\n");
    install(system, "lumiscope",
            "Name=Lumiscope Pro\nCategories=Graphics;RasterGraphics;\n"
            "MimeType=image/tiff;image/jpeg;\n");
    install(system, "shadowed",
            "Name=Shadowed\nCategories=Graphics;RasterGraphics;\n"
            "MimeType=image/tiff;\n");
    // Has the same file name as the system entry above. The user's data folder takes precedence,
    // so Hidden=true here removes the application although the system entry alone would qualify.
    install(home, "shadowed", "Name=Shadowed\nHidden=true\n");
  }
  ~ExportToApplicationsTest() override {
    // A test may have set an opener that captures its local variables by reference. It is cleared
    // here too, so that a test that stops early leaves no dangling capture behind.
    QuillframeViewController::setExportedFileOpener(nullptr);
    // Restores in the order of saving, so each name may be saved only once: a second save of the
    // same name would put the test's own value back last.
    for (const auto& [name, value] : saved_)
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }

  void saveVariable(const std::string& name, const std::string& value) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned. A
    // variable that was not set is kept as nullopt, so that it is unset again later rather than
    // left empty.
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }

  // A program that records its arguments, one per line, in "<identifier>.log".
  std::string fakeProgram(const std::string& identifier) {
    const std::string program = programs.file(identifier);
    // The script writes to a .part file and renames it when done. The log therefore appears
    // complete, and a test that sees it cannot read half of the arguments.
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                           << programs.file(identifier + ".log") << ".part\nmv "
                           << programs.file(identifier + ".log") << ".part "
                           << programs.file(identifier + ".log") << "\n";
    // A newly created file has no execute permission, and without it the entry's Exec could not be
    // started.
    chmod(program.c_str(), 0755);
    return program;
  }

  // The keys must end with a newline, because the Exec line is appended straight after them.
  void install(const testsupport::TempDir& root, const std::string& identifier,
               const std::string& keys, const std::string& arguments = "%F") {
    std::ofstream(root.path() / "applications" / (identifier + ".desktop"))
        << "[Desktop Entry]\nType=Application\n"
        << keys << "Exec=" << fakeProgram(identifier) << " " << arguments << "\n";
  }

  // Gives an empty list when there is no log yet, so call started() first. An argument containing
  // a newline would come back as two.
  std::vector<std::string> argumentsOf(const std::string& identifier) {
    std::vector<std::string> arguments;
    std::ifstream log(programs.file(identifier + ".log"));
    for (std::string line; std::getline(log, line);)
      arguments.push_back(line);
    return arguments;
  }
  bool started(const std::string& identifier) {
    return runUntil([&] { return fs::exists(programs.file(identifier + ".log")); });
  }

  QuillframeViewController& openPhoto(const std::string& path) {
    controller().openUntitledDocumentAndDisplay(true);
    controller().openDocumentWithContentsOfURL(path, true);
    settle();
    return *window();
  }

  // Rebuilds the menu first, so the answer reflects the entries installed now. An item that exists
  // but is hidden counts as missing and gives nullptr.
  QAction* exportItem(const std::string& title) {
    controller().rebuildExportMenu();
    for (QMenu* menu : controller().mainMenu()->findChildren<QMenu*>())
      if (menu->title() == "Export")
        for (QAction* item : menu->actions())
          if (item->text().toStdString() == title && item->isVisible()) return item;
    return nullptr;
  }

  // As members they exist before the constructor's body installs into them, and they outlive the
  // destructor's body.
  testsupport::TempDir home, system, programs;

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ExportToApplicationsTest, ListsTheInstalledImageEditorsAndPhotoManagers) {
  // Comparing the whole list also proves that none of the entries meant to be left out got in.
  // Photo Shelf comes first although it was installed second; the flag marks the photo manager.
  EXPECT_EQ(app::QVWorkspace::imageApplications(),
            (std::vector<Application>{{"photo-shelf", "Photo Shelf", true},
                                      {"pixel-editor", "Pixel Editor", false}}));
  EXPECT_NE(exportItem("Pixel Editor"), nullptr);
  EXPECT_NE(exportItem("Photo Shelf"), nullptr);
  // Programs of another platform are not offered where they cannot exist.
  EXPECT_EQ(exportItem(QuillframeViewController::kExportPhotoshop), nullptr);
  EXPECT_EQ(exportItem("iPhoto"), nullptr);
}

TEST_F(ExportToApplicationsTest, AnEditorGetsTheTiffCopyAfterTheUserAgrees) {
  QuillframeViewController& main =
      openPhoto(apptest::writePhoto(dir, "Harbour.jpg", 30, 20, imageio::kTypeJPEG));
  QAction* item = exportItem("Pixel Editor");
  ASSERT_NE(item, nullptr);
  item->trigger();
  EXPECT_EQ(alertText(), "Lumiscope Pro will save a copy of the photo for Pixel Editor.");
  ASSERT_TRUE(answerAlert("OK"));
  ASSERT_TRUE(started("pixel-editor"));
  // The copy takes the photo's name with the new type's extension: Harbour.jpg becomes
  // Harbour.tiff.
  const fs::path copy = fs::path(app::ExportController::temporaryFolder()) / "Harbour.tiff";
  EXPECT_EQ(argumentsOf("pixel-editor"), (std::vector<std::string>{"--new-window", copy}));
  auto source = imageio::ImageSource::createWithPath(copy);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->type(), imageio::kTypeTIFF);
  // Exporting must not turn the open document into the copy: it still stands for the original
  // JPEG.
  EXPECT_EQ(main.representedFilename(), dir.file("Harbour.jpg"));

  // An unedited TIFF file goes as it is, without asking.
  fs::remove(programs.file("pixel-editor.log"));
  const std::string tiff = apptest::writePhoto(dir, "Scan.tiff", 30, 20, imageio::kTypeTIFF);
  openPhoto(tiff);
  exportItem("Pixel Editor")->trigger();
  EXPECT_EQ(alertText(), "");
  // The first log was removed above; otherwise this would succeed at once and the old arguments
  // would be read.
  ASSERT_TRUE(started("pixel-editor"));
  EXPECT_EQ(argumentsOf("pixel-editor"), (std::vector<std::string>{"--new-window", tiff}));
}

TEST_F(ExportToApplicationsTest, APhotoManagerGetsAJpegCopy) {
  openPhoto(apptest::writePhoto(dir, "Harbour.png", 30, 20, imageio::kTypePNG));
  QAction* item = exportItem("Photo Shelf");
  ASSERT_NE(item, nullptr);
  item->trigger();
  ASSERT_TRUE(started("photo-shelf"));
  // Unlike the editor's copy, this one has a fixed name that does not depend on Harbour.png.
  const fs::path copy =
      fs::path(app::ExportController::temporaryFolder()) / "LumiscopeExportedImage.jpg";
  EXPECT_EQ(argumentsOf("photo-shelf"), (std::vector<std::string>{"--import", copy}));
  auto source = imageio::ImageSource::createWithPath(copy);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->type(), imageio::kTypeJPEG);
}

// What leaves for another program is what the canvas shows: a previewed look is applied
// first, for the copy opened in the default application and for an editor given an
// unedited TIFF file (which otherwise goes as it is).
TEST_F(ExportToApplicationsTest, EveryCopyCarriesThePreviewedLook) {
  auto& engine = PostProcessesManager::sharedPostProcessesManager();
  // Brings both bitmaps to one layout and copies only the visible part of each row, so a
  // difference in source layout or row padding does not count. A 48 x 32 picture gives 48 * 4 =
  // 192 bytes a row, 6144 in all.
  auto pixelsOf = [](const graphics::ImageRef& bitmap) {
    graphics::ImageRef rgb = bitmap->converted(graphics::PixelLayout::RGBX8);
    std::vector<uint8_t> bytes;
    for (int y = 0; y < rgb->height(); ++y)
      bytes.insert(bytes.end(), rgb->row(y), rgb->row(y) + size_t(rgb->width()) * 4);
    return bytes;
  };
  auto fileBitmap = [](const std::string& path) {
    auto source = imageio::ImageSource::createWithPath(path);
    return source ? source->imageAtIndex(0) : nullptr;
  };
  std::vector<std::string> opened;
  QuillframeViewController::setExportedFileOpener([&](const std::string& path) {
    opened.push_back(path);
    return true;
  });
  const std::string tiff = apptest::writePhoto(dir, "Scan.tiff", 48, 32, imageio::kTypeTIFF);
  QuillframeViewController& main = openPhoto(tiff);
  // Kept to tell later whether the look was applied: the window then holds another image object,
  // and the pixels differ from these.
  QuillframeViewController::ImagePtr photo = main.image();
  main.selectPostProcess(engine.postProcessWithName("Sepia"));
  ASSERT_TRUE(runUntil([&] { return main.imageView()->previewImage() != nullptr; }));

  QAction* openCopy = apptest::fileMenuItem("Open Copy in Default Application");
  ASSERT_NE(openCopy, nullptr);
  openCopy->trigger();
  ASSERT_TRUE(runUntil([&] { return opened.size() == 1; }, 15));
  ASSERT_NE(main.image(), photo) << "the look was not applied";
  auto copy = fileBitmap(opened[0]);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(pixelsOf(copy), pixelsOf(main.image()->CGImage()));
  // Equality with the window's image is not enough, since it would also hold if the look had
  // changed nothing.
  EXPECT_NE(pixelsOf(copy), pixelsOf(photo->CGImage()));

  // The same look previewed on the unedited TIFF file: the editor gets a copy with it.
  QuillframeViewController::setExportedFileOpener(nullptr);
  // The look is now part of the first window's image. Starting afresh gives an unedited TIFF
  // again, with the look only previewed.
  controller().resetForTesting();
  settle();
  QuillframeViewController& again = openPhoto(tiff);
  photo = again.image();
  again.selectPostProcess(engine.postProcessWithName("Sepia"));
  ASSERT_TRUE(runUntil([&] { return again.imageView()->previewImage() != nullptr; }));
  exportItem("Pixel Editor")->trigger();
  // The question itself is evidence: an unedited TIFF without a look is handed over without one.
  ASSERT_TRUE(answerAlert("OK")) << "the file itself went without the look";
  ASSERT_TRUE(started("pixel-editor"));
  const std::vector<std::string> arguments = argumentsOf("pixel-editor");
  ASSERT_EQ(arguments.size(), 2u);
  EXPECT_NE(arguments[1], tiff);
  auto handed = fileBitmap(arguments[1]);
  ASSERT_NE(handed, nullptr);
  EXPECT_EQ(pixelsOf(handed), pixelsOf(again.image()->CGImage()));
  EXPECT_NE(pixelsOf(handed), pixelsOf(photo->CGImage()));
  // This manager is shared by the whole process, so the effects added here are removed lest later
  // tests start with them.
  auto& stack = CustomPresetsManager::sharedCustomPresetsManager();
  while (!stack.currentPostProcessesAndPresetsArray().empty())
    stack.removeLastEffectOrPreset();
}

TEST(DesktopEntryTest, TheCommandHandsOverTheFileAsItsFieldCodesSay) {
  testsupport::TempDir dir;
  struct Case {
    std::string exec;
    std::vector<std::string> command; // empty: refused
  };
  const std::string file = "/home/me/My Photo.tiff";
  // The space in the file name must not split the argument. In the fourth case %i disappears
  // because the entry has no icon, %k becomes the entry's own path, 100%% becomes 100%, and the
  // file is added at the end because no field code asks for it.
  const Case cases[] = {
      {"editor %U", {"editor", file}},
      {"editor --open=%f --name %c", {"editor", "--open=" + file, "--name", "Editor"}},
      {"\"/opt/my editor/run\" \"a \\\"quoted\\\" word\" %F",
       {"/opt/my editor/run", "a \"quoted\" word", file}},
      {"editor %i %k 100%%", {"editor", dir.file("e.desktop"), "100%", file}},
      {"editor --new", {"editor", "--new", file}},
      {"editor \"unterminated", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    // The Exec under [Other] is a decoy: only the key in the [Desktop Entry] group may be used.
    std::ofstream(dir.file("e.desktop"))
        << "[Other]\nExec=wrong\n[Desktop Entry]\nName=Editor\nExec=" << c.exec << "\n";
    auto entry = app::DesktopEntry::read(dir.file("e.desktop"));
    ASSERT_TRUE(entry.has_value());
    auto command = entry->commandForFile(file);
    // A refused command has no value and is compared as an empty list. The entry itself is still
    // read, so a bad Exec shows up only when the command is built.
    EXPECT_EQ(command.value_or(std::vector<std::string>{}), c.command) << c.exec;
  }
  // Without a [Desktop Entry] group the file is no entry at all, and reading it gives no value.
  std::ofstream(dir.file("none.desktop")) << "Exec=editor\n";
  EXPECT_FALSE(app::DesktopEntry::read(dir.file("none.desktop")).has_value());
}

} // namespace
