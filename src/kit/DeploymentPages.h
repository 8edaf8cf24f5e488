#pragma once

#include <optional>
#include <string>

namespace kit {

// The web pages the program links to (help, support, review, the store and its companion
// apps) are settings of the deployment, read from the environment variable
// LUMI_PAGE_<NAME>: this build knows no address of its own. Unset, a link says so instead of
// opening an address that leads nowhere.
class DeploymentPages {
public:
  enum Page {
    GettingStarted,
    VideoTutorials,
    CustomerSupport,
    Review,
    Store,
    IPhoneStore,
    IPadStore,
    Count
  };

  // The configured address, or nothing.
  static std::optional<std::string> address(Page page);
  static std::string environmentVariable(Page page);
  // What a link without an address tells the user.
  static std::string unconfiguredMessage();
};

} // namespace kit
