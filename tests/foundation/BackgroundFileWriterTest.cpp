/*
 * Checks that writes handed to a background writer reach the disk and that the last bytes given
 * for a path are what its file ends up holding. The tests queue writes, then either wait for one
 * path with waitFor or let the writer be destroyed, and only then read the files back. Reading
 * sooner could meet an older version or no file.
 */
#include "platform/foundation/BackgroundFileWriter.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

using foundation::BackgroundFileWriter;

std::vector<uint8_t> bytesOf(const std::string& text) {
  return {text.begin(), text.end()};
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BackgroundFileWriterTest, EachFileEndsWithTheNewestBytesAndAReaderWaitsForThem) {
  testsupport::TempDir dir;
  BackgroundFileWriter writer;
  const std::string a = dir.file("a"), b = dir.file("b");
  for (int i = 0; i < 50; ++i) {
    writer.write(a, bytesOf("a" + std::to_string(i)), "Test", 1, {});
    writer.write(b, bytesOf("b" + std::to_string(i)), "Test", 1, {});
  }
  writer.waitFor(a);
  EXPECT_EQ(contents(a), "a49");
  writer.waitFor(b);
  EXPECT_EQ(contents(b), "b49");
}

TEST(BackgroundFileWriterTest, AFailureIsToldAndWhatWaitsIsWrittenBeforeTheWriterEnds) {
  testsupport::TempDir dir;
  const std::string kept = dir.file("kept");
  // Declared outside the writer's scope because the callback stores into it by reference and may
  // run as late as the writer's destruction.
  std::optional<foundation::Error> failure;
  {
    BackgroundFileWriter writer;
    writer.write(dir.file("no-such-folder/state"), bytesOf("x"), "Test", 7,
                 [&](const foundation::Error& error) { failure = error; });
    writer.write(kept, bytesOf("last words"), "Test", 1, {});
  }
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->domain, "Test");
  EXPECT_EQ(failure->code, 7);
  EXPECT_NE(failure->message.find("no-such-folder"), std::string::npos) << failure->message;
  EXPECT_EQ(contents(kept), "last words");
}

} // namespace
