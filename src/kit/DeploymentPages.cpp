/*
 * Maps a page to the name of an environment variable and reads the address from it on each call,
 * without caching.
 */
#include "kit/DeploymentPages.h"

#include <array>
#include <cstdlib>

namespace kit {

namespace {

// Indexed by Page, so the order must follow the enum: GettingStarted, value 0, gives
// LUMI_PAGE_GETTING_STARTED.
constexpr std::array<const char*, DeploymentPages::Count> kVariableSuffixes{
    "GETTING_STARTED", "VIDEO_TUTORIALS", "SUPPORT",    "REVIEW",
    "STORE",           "IPHONE_STORE",    "IPAD_STORE",
};

} // namespace

std::optional<std::string> DeploymentPages::address(Page page) {
  if (page < 0 || page >= Count) return std::nullopt;
  const char* value = std::getenv(environmentVariable(page).c_str());
  // A variable set to an empty text counts as unset.
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::string DeploymentPages::environmentVariable(Page page) {
  if (page < 0 || page >= Count) return {};
  return std::string("LUMI_PAGE_") + kVariableSuffixes[size_t(page)];
}

std::string DeploymentPages::unconfiguredMessage() {
  return "No address for this page is configured in this installation.";
}

} // namespace kit
