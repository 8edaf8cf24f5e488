#include "support/FreshStatePerTest.h"

#include "platform/foundation/PrivateTempFolder.h"
#include "platform/foundation/UserDefaults.h"

#include <filesystem>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

std::vector<std::function<void()>>& resets() {
  static std::vector<std::function<void()>> registered;
  return registered;
}

// Beside this process's own temporary folder the program keeps what must outlive it (the
// copies handed to other applications); a test may even have put a file where such a
// folder belongs. All of it goes; the process's own folder, whose names never repeat, stays.
void removeWhatOutlivesTheProcess() {
  const fs::path own = foundation::PrivateTempFolder::path();
  if (own.empty()) return;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(own.parent_path(), ignored))
    if (entry.path() != own) fs::remove_all(entry.path(), ignored);
}

} // namespace

void FreshStatePerTest::addReset(std::function<void()> reset) {
  resets().push_back(std::move(reset));
}

void FreshStatePerTest::OnTestEnd(const ::testing::TestInfo&) {
  for (const auto& reset : resets())
    reset();
  removeWhatOutlivesTheProcess();
  foundation::UserDefaults::standardUserDefaults().resetForTesting();
}

} // namespace testsupport
