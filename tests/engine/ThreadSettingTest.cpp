/*
 * Checks how a text becomes the thread count of parallel work: parseCount accepts or refuses it,
 * and applyEnvironment applies the variable's value to the count or reports why it was ignored.
 * The environment and the count belong to the whole process, so the second test unsets the
 * variable and puts the old count back.
 */
#include "engine/ThreadSetting.h"
#include "platform/foundation/ParallelRows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

TEST(ThreadSetting, ParsesAWholeCountAndRefusesAnythingElse) {
  // Only digits with a value from 1 to 4096 pass, and leading zeros are allowed. The last entry
  // does not fit a 32-bit int and must be refused, not wrapped into range.
  struct Case {
    const char* text;
    std::optional<int> count;
  } cases[] = {{"1", 1},
               {"8", 8},
               {"0012", 12},
               {"4096", 4096},
               {"0", std::nullopt},
               {"4097", std::nullopt},
               {"-2", std::nullopt},
               {"+3", std::nullopt},
               {"3 ", std::nullopt},
               {"2.5", std::nullopt},
               {"", std::nullopt},
               {"eight", std::nullopt},
               {"99999999999", std::nullopt}};
  for (const Case& c : cases)
    EXPECT_EQ(thread_setting::parseCount(c.text), c.count) << '"' << c.text << '"';
}

// The variable sets the one thread count; a bad value leaves it and says why.
TEST(ThreadSetting, TheEnvironmentSetsTheCountOrIsIgnoredWithAReason) {
  const int before = foundation::parallelThreadCount();
  ::setenv("LUMISCOPE_THREADS", "3", 1);
  thread_setting::applyEnvironment();
  EXPECT_EQ(foundation::parallelThreadCount(), 3);

  ::setenv("LUMISCOPE_THREADS", "many", 1);
  testing::internal::CaptureStderr();
  thread_setting::applyEnvironment();
  const std::string reason = testing::internal::GetCapturedStderr();
  // Still 3, so a bad value does not reset the count to a default.
  EXPECT_EQ(foundation::parallelThreadCount(), 3);
  EXPECT_NE(reason.find("LUMISCOPE_THREADS=many"), std::string::npos) << reason;
  EXPECT_NE(reason.find("ignored"), std::string::npos) << reason;

  ::unsetenv("LUMISCOPE_THREADS");
  thread_setting::applyEnvironment();
  EXPECT_EQ(foundation::parallelThreadCount(), 3) << "an unset variable changes nothing";
  foundation::setParallelThreadCount(before);
}

} // namespace
