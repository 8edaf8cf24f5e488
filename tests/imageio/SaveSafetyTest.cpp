/*
 * Checks what a save does to the files around it: a new file is prepared under a hidden temporary
 * name in the target's folder and takes the target's place only on success. The tests put a link,
 * a write-protected file or leftovers in the way, run a save through ImageDestination, and then
 * compare file contents and folder listings. One test passes its link target to the creation hook
 * through the global linkVictim, which has to be set before the save starts.
 */
#include "ImageIOTestSupport.h"
#include "support/TempDir.h"

#include "platform/foundation/ReplacementFile.h"
#include "platform/imageio/AtomicFile.h"
#include "platform/imageio/ImageDestination.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace imageio_test;
using graphics::PixelLayout;

namespace {

namespace fs = std::filesystem;

// The type is fixed to PNG whatever the path is called. False means that either the creation or
// the finalize failed, with the reason in error.
bool saveImage(const std::string& path, foundation::Error* error) {
  auto destination = imageio::ImageDestination::createWithPath(path, "public.png", error);
  if (!destination) return false;
  destination->addImage(makeTestImage(6, 4, PixelLayout::RGBX8));
  return destination->finalize(error);
}

// Temporary files of a save have names that start with a dot, so this lists what saves have left
// or are still writing.
std::vector<std::string> hiddenFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const std::string& name : folderListing(folder.string()))
    if (name.front() == '.') names.push_back(name);
  return names;
}

// Files a killed save left behind look abandoned only once they stop changing.
void age(const fs::path& folder) {
  // Moves each hidden file's modification time back five minutes from its current value, so
  // repeated calls add up. Visible files keep their times.
  for (const std::string& name : hiddenFiles(folder))
    fs::last_write_time(folder / name,
                        fs::last_write_time(folder / name) - std::chrono::minutes(5));
}

TEST(SaveSafetyTest, APlantedLinkIsReplacedAndTheFileItNamesIsLeftAlone) {
  testsupport::TempDir shared;
  testsupport::TempDir victimFolder;
  const std::string victim = victimFolder.file("notes.txt");
  writeBytes(victim, {'m', 'i', 'n', 'e'});
  const std::string target = shared.file("Harbour.png");
  // The photo's own name is already taken by a link. Opening it for writing would follow the link
  // and overwrite notes.txt.
  fs::create_symlink(victim, target);

  foundation::Error error;
  ASSERT_TRUE(saveImage(target, &error)) << error.message;
  EXPECT_EQ(readBytes(victim), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_TRUE(load(target));
}

// Another user with write access to the folder swaps a link to their victim in for the
// new file between its creation and its writing.
std::string linkVictim;
// The hook is handed only the temporary path, so the link's destination comes from linkVictim. The
// name stays the same while the file behind it changes.
void swapInLink(const std::string& temporaryPath) {
  fs::remove(temporaryPath);
  fs::create_symlink(linkVictim, temporaryPath);
}

TEST(SaveSafetyTest, ALinkSwappedInForTheNewFileIsNeverWrittenThroughNorSavedAsThePhoto) {
  foundation::Value withMetadata;
  withMetadata["{TIFF}"]["Artist"] = "Ada";
  for (const char* type : {"public.png", "public.jpeg", "public.tiff", "com.microsoft.bmp",
                           "public.jpeg-2000", "com.ilm.openexr-image"}) {
    SCOPED_TRACE(type);
    testsupport::TempDir shared;
    testsupport::TempDir victimFolder;
    linkVictim = victimFolder.file("notes.txt");
    writeBytes(linkVictim, {'m', 'i', 'n', 'e'});
    const std::string photo = shared.file("Harbour");
    writeBytes(photo, {'o', 'l', 'd'});

    // Installed before the destination exists, so the swap takes place whether the new file is
    // created there or in finalize.
    foundation::ReplacementFile::setCreatedHookForTesting(swapInLink);
    foundation::Error error;
    auto destination = imageio::ImageDestination::createWithPath(photo, type, &error);
    ASSERT_TRUE(destination) << error.message;
    destination->addImage(makeTestImage(6, 4, PixelLayout::RGBX8), withMetadata);
    const bool saved = destination->finalize(&error);
    foundation::ReplacementFile::setCreatedHookForTesting(nullptr);

    EXPECT_FALSE(saved);
    // The save must fail for this very reason; a failure from an encoder would not mention a
    // replaced file.
    EXPECT_NE(error.message.find("replaced"), std::string::npos) << error.message;
    EXPECT_EQ(readBytes(linkVictim), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(readBytes(photo), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(fs::is_symlink(photo));
  }
}

TEST(SaveSafetyTest, AWriteProtectedFileIsRefusedAndLeftUntouched) {
  testsupport::TempDir dir;
  const std::string path = dir.file("Locked.png");
  writeBytes(path, {'o', 'l', 'd'});
  // Renaming over a file needs write permission on the folder, not on the file, so mode 0444 alone
  // would not stop a replacement. The refusal has to come from a check made by the save.
  chmod(path.c_str(), 0444);
  foundation::Error error;
  EXPECT_FALSE(saveImage(path, &error));
  EXPECT_NE(error.message.find("write-protected"), std::string::npos) << error.message;
  EXPECT_EQ(readBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(folderListing(dir.path().string()), std::vector<std::string>{"Locked.png"});
}

TEST(SaveSafetyTest, TheNextSaveRemovesWhatAKilledSaveLeftButNotASaveInProgress) {
  testsupport::TempDir dir;
  const std::string photo = dir.file("Harbour.png");
  // A save killed half-way: its process ends without cleaning up.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The stream is a temporary that is flushed and closed at the end of its statement. _exit then
    // ends the process while file is still in scope, so no destructor removes the temporary file.
    // The exit status tells the parent whether it was created.
    auto file = imageio::AtomicFile::create(photo, nullptr);
    if (file) std::ofstream(file->temporaryPath()) << "half a photo";
    _exit(file ? 0 : 1);
  }
  int status = 0;
  // Waiting makes sure that the child is gone and its file is complete before the folder is
  // examined.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(hiddenFiles(dir.path()).size(), 1u);
  age(dir.path());

  // Another save into the folder is still being written.
  auto inProgress = imageio::AtomicFile::create(dir.file("Other.png"), nullptr);
  ASSERT_TRUE(inProgress);
  // The leftover is now ten minutes old and the running save's file five. Both look stale by time,
  // so age alone cannot be what spares the second one.
  age(dir.path());

  foundation::Error error;
  ASSERT_TRUE(saveImage(photo, &error)) << error.message;
  // Exactly one hidden file may remain, the one held by inProgress; the finished save must not
  // leave its own either.
  EXPECT_EQ(hiddenFiles(dir.path()),
            std::vector<std::string>{fs::path(inProgress->temporaryPath()).filename().string()});
}

} // namespace
