#include "platform/foundation/UndoSwapFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using foundation::UndoSwapFile;
namespace fs = std::filesystem;

TEST(UndoSwapFileTest, PiecesComeBackExactlyFromAPrivateFileThatLeavesNoName) {
  testsupport::TempDir dir;
  const fs::path folder = dir.path() / "cache" / "undo";
  auto file = UndoSwapFile::openIn(folder);
  ASSERT_NE(file, nullptr);
  struct stat info {};
  ASSERT_EQ(lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_empty(folder)); // nothing to find, nothing left after a crash

  std::vector<uint8_t> first(10000), second(3);
  std::iota(first.begin(), first.end(), uint8_t(7));
  std::iota(second.begin(), second.end(), uint8_t(200));
  auto a = file->write(first.data(), first.size());
  auto b = file->write(second.data(), second.size());
  ASSERT_TRUE(a && b);
  file->release(*a); // a hole where the first was: the second is untouched
  std::vector<uint8_t> back(second.size());
  ASSERT_TRUE(file->read(*b, back.data()));
  EXPECT_EQ(back, second);
}

// Giving space back waits for writes in flight to the file: a release must not hold up
// the caller (the interface, dropping a step of the history) behind a write.
TEST(UndoSwapFileTest, AReleaseWaitsForTheFilesThreadNotTheCaller) {
  testsupport::TempDir dir;
  auto file = UndoSwapFile::openIn(dir.path() / "undo");
  ASSERT_NE(file, nullptr);
  std::vector<uint8_t> bytes(8192, 0x5a), back(bytes.size());
  auto piece = file->write(bytes.data(), bytes.size());
  ASSERT_TRUE(piece);
  std::promise<void> writing;
  std::shared_future<void> done = writing.get_future().share();
  file->post([done] { done.wait(); }); // a long write under way
  file->release(*piece);
  ASSERT_TRUE(file->read(*piece, back.data())); // still there: the release waits its turn
  EXPECT_EQ(back, bytes);
  writing.set_value();
  file->waitUntilIdle();
  ASSERT_TRUE(file->read(*piece, back.data()));
  EXPECT_EQ(back, std::vector<uint8_t>(bytes.size(), 0)); // a hole now
}

TEST(UndoSwapFileTest, AFolderOfAnotherKindIsRefused) {
  testsupport::TempDir dir;
  fs::create_directories(dir.path() / "elsewhere");
  fs::create_symlink(dir.path() / "elsewhere", dir.path() / "link");
  EXPECT_EQ(UndoSwapFile::openIn(dir.path() / "link"), nullptr);
  EXPECT_EQ(UndoSwapFile::openIn({}), nullptr);
}

TEST(UndoSwapFileTest, PostedTasksRunInOrderOffTheCallingThread) {
  testsupport::TempDir dir;
  auto file = UndoSwapFile::openIn(dir.path() / "undo");
  ASSERT_NE(file, nullptr);
  std::vector<int> order;
  std::thread::id ranOn;
  for (int i = 0; i < 50; ++i)
    file->post([&, i] {
      order.push_back(i);
      ranOn = std::this_thread::get_id();
    });
  file->waitUntilIdle();
  std::vector<int> expected(50);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(order, expected);
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

} // namespace
