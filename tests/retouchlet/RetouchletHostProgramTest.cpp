// The real extension library, loaded by the host program as a photo library loads it.
#include "RetouchletTestSupport.h"

#include <QProcess>
#include <QStringList>

namespace retouchlettest {
namespace {

// A status of -1 covers a run that timed out or crashed, so it can match none of the exit codes
// the tests expect.
struct HostRun {
  int status = -1;
  std::string output;
};

// Blocks until the host program exits, for at most 60 seconds. On a timeout the process is killed
// and the untouched HostRun comes back: status -1 and empty output. Only standard output is
// collected, so text on standard error never reaches the tests.
HostRun runHost(const QStringList& arguments) {
  QProcess process;
  process.start(LUMI_RETOUCHLET_HOST, QStringList{"--delay", "300"} + arguments);
  HostRun run;
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  // An exit code means something only after a normal exit; a crash is turned into -1 here.
  run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.output = process.readAllStandardOutput().toStdString();
  return run;
}

class RetouchletHostProgramTest : public ::testing::Test {
protected:
  testsupport::TempDir dir;
};

TEST_F(RetouchletHostProgramTest, TheLibraryExportsOnlyItsEntry) {
  QProcess nm;
  nm.start("nm", {"-D", "--defined-only", LUMI_RETOUCHLET_EXTENSION});
  ASSERT_TRUE(nm.waitForFinished(30000));
  QStringList exported;
  for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n')) {
    // A defined symbol prints as address, kind and name, three fields. The empty piece after the
    // last newline gives no fields and drops out below.
    const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
    // Upper-case kinds are global: the only ones another program can reach.
    if (fields.size() == 3 && fields[1].size() == 1 && fields[1][0].isUpper())
      exported << fields[2];
  }
  EXPECT_EQ(exported, QStringList{PH_CONTENT_EDITING_CONTROLLER_CREATOR_SYMBOL});
}

TEST_F(RetouchletHostProgramTest, DoneWritesTheJpegAndAdjustmentDataBesideThePhoto) {
  const std::string photo =
      apptest::writePhoto(dir, "harbour.jpg", 160, 100, "public.jpeg", photoMetadata());
  const std::string shot = dir.file("shot.png");
  const HostRun run = runHost(
      {"--done", "--screenshot", QString::fromStdString(shot), QString::fromStdString(photo)});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("com.quorvel.lumiscopemacpro.retouchlet, version 1.0, 21 bytes"),
            std::string::npos)
      << run.output;
  // The output name comes from the input's: harbour.jpg gives harbour-edited.jpg in the same
  // folder.
  auto source = imageio::ImageSource::createWithPath(dir.file("harbour-edited.jpg"));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->type(), "public.jpeg");
  // The value was put in by photoMetadata(), so finding it here shows that the metadata survived
  // the edit.
  EXPECT_EQ(stringAt(source->propertiesAtIndex(0), "{TIFF}", "Make"), "Quorvel Test Camera");
  EXPECT_TRUE(std::filesystem::exists(dir.file("harbour-edited.adjustment.json")));
  EXPECT_TRUE(std::filesystem::exists(shot));
}

TEST_F(RetouchletHostProgramTest, CancelAndUnreadablePhotosWriteNothing) {
  const std::string photo = apptest::writePhoto(dir, "harbour.jpg", 160, 100);
  HostRun cancelled = runHost({"--cancel", QString::fromStdString(photo)});
  EXPECT_EQ(cancelled.status, 3) << cancelled.output;
  const std::string text = apptest::writeText(dir, "notes.jpg", "not a photo");
  HostRun failed = runHost({"--done", QString::fromStdString(text)});
  EXPECT_EQ(failed.status, 1) << failed.output;
  EXPECT_NE(failed.output.find("The photo cannot be opened."), std::string::npos);
  // Both runs used this one folder, so a single listing checks both. It is sorted because
  // directory_iterator promises no order.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"harbour.jpg", "notes.jpg"}));
}

} // namespace
} // namespace retouchlettest
