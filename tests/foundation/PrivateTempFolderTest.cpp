/*
 * Checks that temporary files and folders are open to their owner alone, get names not yet taken
 * and stay inside the folder meant for them. Names with path steps and planted symbolic links are
 * tried as ways out of it. The hand-off folder is separate from the process's own folder and
 * numbers its copies when a name is taken.
 */
#include "platform/foundation/PrivateTempFolder.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using foundation::PrivateTempFolder;
namespace fs = std::filesystem;

// lstat looks at the entry itself, so a link is not mistaken for its target. If it fails, the test
// is marked failed and the zeroed struct yields 0.
mode_t permissions(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(PrivateTempFolderTest, FilesArePrivateUniqueAndStayInTheFolder) {
  const fs::path folder = PrivateTempFolder::path();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(permissions(folder), 0700u);

  std::set<fs::path> seen;
  for (int i = 0; i < 20; ++i) {
    fs::path created;
    const int fd = PrivateTempFolder::createUniqueFile("../photo/name", ".tiff", &created);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(created.parent_path(), folder);
    EXPECT_EQ(created.extension(), ".tiff");
    EXPECT_EQ(permissions(created), 0600u);
    seen.insert(created);
  }
  EXPECT_EQ(seen.size(), 20u);

  const fs::path group = PrivateTempFolder::createUniqueFolder("handoff");
  ASSERT_FALSE(group.empty());
  EXPECT_EQ(permissions(group), 0700u);
}

TEST(PrivateTempFolderTest, HandOffCopiesTakeFreeNamesAndStepAroundLinks) {
  const fs::path folder = PrivateTempFolder::handOffFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(permissions(folder), 0700u);
  EXPECT_NE(folder.parent_path(), PrivateTempFolder::path()) << "kept after the process ends";

  testsupport::TempDir elsewhere;
  // The link's target does not exist, so a check that follows links would take "Harbour 2.tiff"
  // for a free name and create the victim file.
  fs::create_symlink(elsewhere.path() / "victim", folder / "Harbour 2.tiff");
  EXPECT_EQ(PrivateTempFolder::createFileWithFreeName(folder, "Harbour", ".tiff"),
            folder / "Harbour.tiff");
  EXPECT_EQ(PrivateTempFolder::createFileWithFreeName(folder, "Harbour", ".tiff"),
            folder / "Harbour 3.tiff");
  EXPECT_EQ(permissions(folder / "Harbour 3.tiff"), 0600u);
  EXPECT_FALSE(fs::exists(elsewhere.path() / "victim"));
  EXPECT_EQ(PrivateTempFolder::createFileWithFreeName(folder, "../up", ".jpg").parent_path(),
            folder);
}

TEST(PrivateTempFolderTest, APlantedLinkInPlaceOfTheBaseIsRefused) {
  // This style runs the test again in a newly started process, and the environment change made
  // there stays there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testsupport::TempDir runtime;
  testsupport::TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), runtime.path() / "lumiscope");
  EXPECT_EXIT(
      {
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        std::exit(PrivateTempFolder::path().empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

} // namespace
