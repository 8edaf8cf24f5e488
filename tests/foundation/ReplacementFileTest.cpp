/*
 * Checks, on real files in temporary folders, how a save puts new content in place and how
 * left-over temporary files are cleared. The first test saves through writeText, which wraps
 * writeFileAtomically, and reads the result back with contents; the second drives ReplacementFile
 * itself. Both finish by looking at the folder, where a stray file or a wrongly deleted one would
 * show.
 */
#include "platform/foundation/ReplacementFile.h"
#include "platform/foundation/AtomicFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using foundation::ReplacementFile;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// message may be null; if given, it is overwritten after a success as well as after a failure.
bool writeText(const std::string& path, const std::string& text, std::string* message = nullptr) {
  foundation::Error error;
  const bool written = foundation::writeFileAtomically(
      path, std::vector<uint8_t>(text.begin(), text.end()), &error, "Test", 1);
  if (message) *message = error.message;
  return written;
}

TEST(ReplacementFileTest, LinksAreReplacedNotFollowedAndProtectedFilesAreRefused) {
  testsupport::TempDir dir;
  testsupport::TempDir elsewhere;
  const std::string victim = elsewhere.file("victim");
  std::ofstream(victim) << "keep";
  const std::string linked = dir.file("linked.plist");
  fs::create_symlink(victim, linked);
  ASSERT_TRUE(writeText(linked, "new"));
  EXPECT_EQ(contents(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(linked));
  EXPECT_EQ(contents(linked), "new");

  const std::string locked = dir.file("locked.plist");
  std::ofstream(locked) << "old";
  // The folder stays writable, so a plain rename over this read-only file would succeed; the
  // refusal has to come from looking at the file's own mode.
  chmod(locked.c_str(), 0444);
  std::string message;
  EXPECT_FALSE(writeText(locked, "new", &message));
  EXPECT_NE(message.find("write-protected"), std::string::npos) << message;
  EXPECT_EQ(contents(locked), "old");

  EXPECT_FALSE(writeText(dir.file("missing/file"), "new"));
  fs::create_directory(dir.path() / "folder");
  EXPECT_FALSE(writeText(dir.file("folder"), "new"));

  // The three are linked.plist, locked.plist and folder; a temporary file left by a refused write
  // would make it four.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
    ++entries;
  EXPECT_EQ(entries, 3u) << "nothing left beside the files";
}

TEST(ReplacementFileTest, OnlyAbandonedTemporaryFilesOfOursAreSweptAway) {
  testsupport::TempDir dir;
  // A save in progress (creating it sweeps too, so it comes first).
  auto living = ReplacementFile::create(dir.file("Living.jpg"), nullptr);
  ASSERT_TRUE(living);
  // Backdated by an hour, so that being recent cannot be what spares a file.
  const auto old = [&](const std::string& name) {
    std::ofstream(dir.file(name)) << "x";
    fs::last_write_time(dir.file(name), fs::file_time_type::clock::now() - std::chrono::hours(1));
  };
  old(".Harbour.jpg.lumi-Ab12Cd");                          // abandoned: removed
  old(".notes.txt.Ab12Cd");                                 // not ours by name
  old("Harbour.jpg.lumi-Ab12Cd");                           // not hidden
  std::ofstream(dir.file(".fresh.jpg.lumi-Zz99Yy")) << "x"; // may be starting
  // Made as old as the abandoned file, so its age cannot save it: it must be kept because living
  // still holds it.
  fs::last_write_time(living->temporaryPath(),
                      fs::file_time_type::clock::now() - std::chrono::hours(1));

  EXPECT_EQ(ReplacementFile::removeStaleTemporaryFiles(dir.path().string()), 1);
  EXPECT_FALSE(fs::exists(dir.file(".Harbour.jpg.lumi-Ab12Cd")));
  for (const char* kept :
       {".notes.txt.Ab12Cd", "Harbour.jpg.lumi-Ab12Cd", ".fresh.jpg.lumi-Zz99Yy"})
    EXPECT_TRUE(fs::exists(dir.file(kept))) << kept;
  EXPECT_TRUE(fs::exists(living->temporaryPath()));
}

} // namespace
