/*
 * Checks that generated identifiers have the version 4 form, do not repeat within a thousand, and
 * leave the C library's seeded random streams untouched.
 */
#include "platform/foundation/Uuid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>

namespace {

TEST(UuidTest, IsAnUpperCaseVersion4Uuid) {
  const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string uuid = foundation::newUuidString();
    ASSERT_TRUE(std::regex_match(uuid, shape)) << uuid;
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(UuidTest, LeavesTheCLibraryRandomStreamsAlone) {
  // Effects seed these streams and expect the same numbers every run.
  srand(42);
  srandom(42);
  const int expectedRand = rand();
  const long expectedRandom = random();

  // Seeded as before: had the ten identifiers drawn from either stream, its next number would no
  // longer be the first.
  srand(42);
  srandom(42);
  for (int i = 0; i < 10; ++i)
    foundation::newUuidString();
  EXPECT_EQ(rand(), expectedRand);
  EXPECT_EQ(random(), expectedRandom);
}

} // namespace
