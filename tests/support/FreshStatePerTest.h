#pragma once

#include <gtest/gtest.h>

#include <functional>

namespace testsupport {

// Brings the process-wide state back to where the first test found it after each test, so
// a test binary run whole passes as each test does alone: the standard user defaults, the
// copies handed to other applications (whose free names would otherwise count on), and
// whatever a layer's test program registers with addReset (its singletons). After rather
// than before: a test that changes the environment before the program first reads it
// (a death test's child) finds it unread.
class FreshStatePerTest : public ::testing::EmptyTestEventListener {
public:
  // Runs after each test from now on, before the common resets, in the order added.
  static void addReset(std::function<void()> reset);

  void OnTestEnd(const ::testing::TestInfo& test) override;
};

} // namespace testsupport
