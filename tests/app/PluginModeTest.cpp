#include "AppTestSupport.h"

#include "app/PhotoFile.h"
#include "app/PluginAutomaticProcessing.h"
#include "canvas/QVImageView.h"
#include "engine/CustomPreset.h"
#include "engine/CustomPresetStep.h"
#include "engine/CustomPresetsManager.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "engine/PresetArchive.h"
#include "kit/QVButton.h"
#include "platform/appkit/Window.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

using apptest::AppFixture;

namespace {

namespace fs = std::filesystem;

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> rgbBytes(const graphics::Image& image) {
  auto rgba = image.converted(graphics::PixelLayout::RGBA8);
  std::vector<uint8_t> bytes;
  for (int y = 0; y < rgba->height(); ++y)
    for (int x = 0; x < rgba->width(); ++x)
      bytes.insert(bytes.end(), rgba->row(y) + x * 4, rgba->row(y) + x * 4 + 3);
  return bytes;
}

std::vector<uint8_t> filePixels(const std::string& path) {
  auto source = imageio::ImageSource::createWithPath(path);
  if (!source) return {};
  auto image = source->imageAtIndex(0);
  return image ? rgbBytes(*image) : std::vector<uint8_t>{};
}

PostProcessesManager& engine() {
  return PostProcessesManager::sharedPostProcessesManager();
}

// A preset of the given looks at their default settings, archived alone as a host keeps it.
std::string writePreset(const testsupport::TempDir& dir, const std::string& name,
                        const std::vector<std::string>& looks) {
  foundation::Array steps;
  for (const auto& look : looks) {
    foundation::Value step;
    step[CustomPresetEffectNameKey] = look;
    steps.push_back(step);
  }
  std::string path = dir.file(name);
  EXPECT_TRUE(
      PresetArchive::writePresets({std::make_shared<CustomPreset>(steps, "Recorded")}, path));
  return path;
}

// The program as a host plug-in starts it; answers its exit status (-1 when it did not end
// normally) and what it wrote on standard error.
struct ProgramRun {
  int status = -1;
  std::string errors;
};

QProcessEnvironment environment(bool display) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (!display) {
    // Nothing to show on: automatic processing must not need a display at all.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
  }
  return env;
}

ProgramRun finish(QProcess& process) {
  ProgramRun run;
  bool ended = process.waitForFinished(60000);
  run.errors = process.readAllStandardError().toStdString();
  if (ended && process.exitStatus() == QProcess::NormalExit) run.status = process.exitCode();
  if (!ended) process.kill();
  return run;
}

ProgramRun runAutomatic(const QStringList& arguments) {
  QProcess process;
  process.setProcessEnvironment(environment(false));
  process.start(LUMISCOPE_PROGRAM, arguments);
  return finish(process);
}

// Whether the process has its termination handler in place (SIGTERM caught).
bool catchesTermination(qint64 pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
  return false;
}

class PluginModeTest : public AppFixture {
protected:
  ~PluginModeTest() override {
    CustomPresetsManager::sharedCustomPresetsManager().resetCurrentState();
  }

  QuillframeViewController& openHostImage(const std::vector<std::string>& arguments) {
    auto& session = services::QVSPluginModeManager::sharedManager();
    session.configureWithArguments(arguments);
    EXPECT_TRUE(session.beginSession());
    controller().applicationWillFinishLaunching();
    controller().applicationDidFinishLaunching();
    controller().openUntitledDocumentAndDisplay(true);
    EXPECT_TRUE(runUntil([&] { return window() && window()->image(); }));
    settle();
    return *window();
  }

  void applyLook(QuillframeViewController& main, const std::string& name) {
    auto before = main.image();
    main.selectPostProcess(engine().postProcessWithName(name));
    ASSERT_TRUE(runUntil([&] { return main.imageView()->previewImage() != nullptr; })) << name;
    main.generateImageForSelectedPostProcessOrPreset();
    ASSERT_TRUE(runUntil([&] { return main.image() != before && !main.progressViewController(); }))
        << name;
    settle();
  }
};

TEST_F(PluginModeTest, ApplyWritesTheEditedPixelsAndThePresetThatReplaysThem) {
  std::string host = apptest::writePhoto(dir, "QuorvelPlugin-1-2.tiff", 48, 32, imageio::kTypeTIFF);
  fs::copy_file(host, dir.file("original.tiff"));
  std::string preset = dir.file("Recorded.vxp");
  QuillframeViewController& main =
      openHostImage({host, "-QVPhotoshopPluginOwner", "-QVPluginMode", "-QVPresetPath", preset});
  applyLook(main, "Sepia");
  applyLook(main, "Invert Image");
  main.setDocumentEdited(true); // what the edits mark once the undo count does
  std::vector<uint8_t> edited = rgbBytes(*main.image()->representations().front());

  main.outlets().applyPluginButton->performClick();
  ASSERT_TRUE(runUntil([&] { return !exits.empty(); }));
  EXPECT_EQ(exits, std::vector<int>{112});
  EXPECT_EQ(services::QVSPluginModeManager::sharedManager().sessionOutcome(), "applied");
  EXPECT_EQ(filePixels(host), edited);
  auto source = imageio::ImageSource::createWithPath(host);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->type(), imageio::kTypeTIFF);

  // The recorded preset replays the same looks without a window.
  std::string message;
  auto recorded = app::PluginAutomaticProcessing::readPresetFile(preset, &message);
  ASSERT_NE(recorded, nullptr) << message;
  ASSERT_EQ(recorded->ppStackArray().size(), 2u);
  EXPECT_EQ(CustomPresetStep::effectName(recorded->ppStackArray()[0]), "Sepia");
  EXPECT_EQ(CustomPresetStep::effectName(recorded->ppStackArray()[1]), "Invert Image");
  std::string replayed = dir.file("replayed.tiff");
  fs::copy_file(dir.file("original.tiff"), replayed);
  ProgramRun run = runAutomatic({QString::fromStdString(replayed), "-QVPhotoshopPluginOwner",
                                 "-QVPluginMode", "-QVPresetPath", QString::fromStdString(preset),
                                 "-QVShouldProcessAutomatically"});
  EXPECT_EQ(run.status, 112) << run.errors;
  EXPECT_EQ(filePixels(replayed), edited);
}

TEST_F(PluginModeTest, CancelHandsTheHostItsFileBackByteForByteEvenAfterASave) {
  std::string host = apptest::writePhoto(dir, "Version.jpg", 40, 30);
  std::string original = fileBytes(host);
  std::string preset = dir.file("unused.vxp");
  QuillframeViewController& main =
      openHostImage({host, "-QVPluginOriginalImageName", "Master.NEF", "-QVAperturePluginOwner",
                     "-QVPluginMode", "-QVPresetPath", preset, "/usr/bin/lumiscope"});
  applyLook(main, "Sepia");
  main.saveMenuItemClick(); // Save in place writes the host's file meanwhile
  settle();
  ASSERT_NE(fileBytes(host), original);

  main.outlets().cancelPluginButton->performClick();
  ASSERT_TRUE(runUntil([&] { return !exits.empty(); }));
  EXPECT_EQ(exits, std::vector<int>{112});
  EXPECT_EQ(services::QVSPluginModeManager::sharedManager().sessionOutcome(), "cancelled");
  EXPECT_EQ(fileBytes(host), original);
  EXPECT_FALSE(fs::exists(preset));
}

TEST_F(PluginModeTest, TheProgramStartedByEitherPluginEndsWith112AndLeavesTheFileOnQuit) {
  std::string host = apptest::writePhoto(dir, "QuorvelPlugin-7-8.tiff", 40, 30, imageio::kTypeTIFF);
  std::string original = fileBytes(host);
  QString image = QString::fromStdString(host);
  QString preset = QString::fromStdString(dir.file("p.vxp"));
  const std::vector<QStringList> hosts{
      {image, "-QVPhotoshopPluginOwner", "-QVPluginMode", "-QVPresetPath", preset},
      {image, "-QVPluginOriginalImageName", "Master.NEF", "-QVAperturePluginOwner", "-QVPluginMode",
       LUMISCOPE_PROGRAM}};
  for (const QStringList& arguments : hosts) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    QProcess process;
    process.setProcessEnvironment(environment(true));
    process.start(LUMISCOPE_PROGRAM, arguments);
    ASSERT_TRUE(process.waitForStarted(20000));
    qint64 pid = process.processId();
    ASSERT_TRUE(runUntil([&] { return catchesTermination(pid); }, 30));
    ::kill(pid_t(pid), SIGTERM); // the desktop's quit: plug-in mode cancels
    ProgramRun run = finish(process);
    EXPECT_EQ(run.status, 112) << run.errors;
    EXPECT_EQ(fileBytes(host), original);
  }
}

TEST_F(PluginModeTest, AutomaticProcessingLeavesTheImageWhenThePresetCannotBeUsed) {
  std::string host = apptest::writePhoto(dir, "QuorvelPlugin-3-4.tiff", 40, 30, imageio::kTypeTIFF);
  std::string original = fileBytes(host);
  struct Case {
    std::string what;
    std::string preset;
    std::string says;
  };
  const std::vector<Case> cases{
      {"damaged", apptest::writeText(dir, "damaged.vxp", "not a preset"), "cannot be read"},
      {"unknown look", writePreset(dir, "unknown.vxp", {"Sepia", "No Such Look"}), "No Such Look"},
      {"missing", dir.file("missing.vxp"), "cannot be read"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run = runAutomatic(
        {QString::fromStdString(host), "-QVPhotoshopPluginOwner", "-QVPluginMode", "-QVPresetPath",
         QString::fromStdString(c.preset), "-QVShouldProcessAutomatically"});
    EXPECT_EQ(run.status, 112);
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
    EXPECT_EQ(fileBytes(host), original);
  }
}

// The hand-back is written whole or the host hears "cancelled": a write that fails leaves
// the window open with the reason, and a later close is a cancel, without a preset.
TEST_F(PluginModeTest, AnApplyThatCannotBeWrittenIsNeverReportedAsApplied) {
  fs::create_directories(dir.path() / "volume");
  std::string host = apptest::writePhoto(dir, "volume/Version.tiff", 40, 30, imageio::kTypeTIFF);
  std::string preset = dir.file("Recorded.vxp");
  QuillframeViewController& main =
      openHostImage({host, "-QVAperturePluginOwner", "-QVPluginMode", "-QVPresetPath", preset});
  auto& session = services::QVSPluginModeManager::sharedManager();
  std::vector<bool> told;
  session.setSessionEndObserver([&](bool applied) { told.push_back(applied); });
  applyLook(main, "Sepia");
  // The host's volume goes away under the editor: nothing can be written there now.
  fs::rename(dir.path() / "volume", dir.path() / "unmounted");

  main.outlets().applyPluginButton->performClick();
  settle();
  EXPECT_EQ(alertText(), "The photo cannot be saved.");
  ASSERT_TRUE(answerAlert("OK"));
  EXPECT_TRUE(exits.empty());
  EXPECT_EQ(session.sessionOutcome(), "");

  main.window()->performClose();
  ASSERT_TRUE(runUntil([&] { return !exits.empty(); }));
  EXPECT_EQ(session.sessionOutcome(), "cancelled");
  EXPECT_EQ(told, std::vector<bool>{false});
  EXPECT_FALSE(fs::exists(preset));
}

TEST_F(PluginModeTest, APresetThatCannotBeRecordedCancelsTheSessionAndPutsTheFileBack) {
  std::string host = apptest::writePhoto(dir, "QuorvelPlugin-5-6.tiff", 40, 30, imageio::kTypeTIFF);
  std::string original = fileBytes(host);
  QuillframeViewController& main = openHostImage(
      {host, "-QVPhotoshopPluginOwner", "-QVPluginMode", "-QVPresetPath", dir.file("gone/p.vxp")});
  applyLook(main, "Sepia");
  main.outlets().applyPluginButton->performClick();
  ASSERT_TRUE(runUntil([&] { return !exits.empty(); }));
  EXPECT_EQ(services::QVSPluginModeManager::sharedManager().sessionOutcome(), "cancelled");
  EXPECT_EQ(fileBytes(host), original);
}

// A photo above the working size is edited as a reduced copy: applied with no step, the
// host keeps its own pixels rather than that copy.
TEST_F(PluginModeTest, ApplyWithNoStepLeavesTheHostsFileAsItCame) {
  QuillframeViewControllerMaxPixels = 10000;
  std::string host =
      apptest::writePhoto(dir, "QuorvelPlugin-9-10.tiff", 200, 150, imageio::kTypeTIFF);
  std::string original = fileBytes(host);
  std::string preset = dir.file("p.vxp");
  QuillframeViewController& main =
      openHostImage({host, "-QVPhotoshopPluginOwner", "-QVPluginMode", "-QVPresetPath", preset});
  ASSERT_TRUE(runUntil([&] { return !main.isReducingImage(); }));
  ASSERT_LT(main.image()->representations().front()->width(), 200);

  main.outlets().applyPluginButton->performClick();
  ASSERT_TRUE(runUntil([&] { return !exits.empty(); }));
  EXPECT_EQ(fileBytes(host), original);
  EXPECT_FALSE(fs::exists(preset));
}

TEST(PluginModeHandBack, TypesWithoutAWriterGoBackAsTiff) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {imageio::kTypeJPEG, imageio::kTypeJPEG},      {imageio::kTypePNG, imageio::kTypePNG},
      {imageio::kTypeTIFF, imageio::kTypeTIFF},      {"", imageio::kTypeTIFF},
      {imageio::kTypeCameraRaw, imageio::kTypeTIFF}, {imageio::kTypeDNG, imageio::kTypeTIFF},
      {imageio::kTypePhotoshop, imageio::kTypeTIFF}};
  for (const auto& [type, expected] : cases)
    EXPECT_EQ(app::PhotoFile::handBackType(type), expected) << type;
}

// A session of the manager alone, ended the way the window ends it.
class PluginModeSession : public ::testing::Test {
protected:
  ~PluginModeSession() override { session().resetForTesting(); }
  static services::QVSPluginModeManager& session() {
    return services::QVSPluginModeManager::sharedManager();
  }
  testsupport::TempDir dir;
};

TEST_F(PluginModeSession, CancelPutsTheOriginalBackWithoutFollowingALinkPlantedBesideIt) {
  const std::string host = dir.file("Version.jpg");
  std::ofstream(host) << "the host's photo";
  testsupport::TempDir elsewhere;
  const std::string victim = elsewhere.file("notes.txt");
  std::ofstream(victim) << "mine";
  session().configureWithArguments({host, "-QVPluginMode"});
  ASSERT_TRUE(session().beginSession());
  std::ofstream(host) << "an edit written meanwhile";
  // What the restore used to write through, planted by another user of the folder.
  fs::create_symlink(victim, host + ".lumiscope-restore");

  session().cancelPluginMode();
  EXPECT_EQ(fileBytes(host), "the host's photo");
  EXPECT_EQ(fileBytes(victim), "mine");
  EXPECT_TRUE(fs::is_symlink(host + ".lumiscope-restore")) << "left alone, not followed";
}

TEST_F(PluginModeSession, APresetPathNamingThePhotoIsNotWrittenOverIt) {
  const std::string host = dir.file("Version.tiff");
  std::ofstream(host) << "the edited photo";
  fs::create_symlink(host, dir.file("link.vxp"));
  for (const std::string& presetPath :
       {host, dir.path().string() + "/./Version.tiff", dir.file("link.vxp")}) {
    SCOPED_TRACE(presetPath);
    session().resetForTesting();
    session().configureWithArguments({host, "-QVPluginMode", "-QVPresetPath", presetPath});
    ASSERT_TRUE(session().beginSession());
    int written = 0;
    session().setPresetWriter([&](const std::string& path) {
      ++written;
      std::ofstream(path) << "a preset";
      return true;
    });
    session().applyPluginMode();
    EXPECT_EQ(written, 0);
    EXPECT_EQ(fileBytes(host), "the edited photo");
  }
}

TEST(PluginModeProgram, HelpDescribesAutomaticProcessing) {
  QProcess process;
  process.setProcessEnvironment(environment(false));
  process.start(LUMISCOPE_PROGRAM, {"--help"});
  ASSERT_TRUE(process.waitForFinished(30000));
  std::string help = process.readAllStandardOutput().toStdString();
  EXPECT_EQ(process.exitCode(), 0);
  for (const char* word : {"-QVShouldProcessAutomatically", "-QVPresetPath", "112"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
}

} // namespace
