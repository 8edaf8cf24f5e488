/*
 * Checks how the address of a web service is chosen: an override first, then an environment
 * variable, then the built-in default. A refused address falls back to the default and produces a
 * notice for the user. Overrides, environment variables and the notice presenter all belong to the
 * process, so the tests put them back before they end; a leftover would change what later tests
 * read.
 */
#include "web/ServiceEndpoints.h"

#include "platform/foundation/UserNotices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

namespace {

using web::ServiceEndpoints;

TEST(ServiceEndpoints, OverrideBeatsEnvironmentWhichBeatsDefault) {
  const auto name = ServiceEndpoints::PresetFtpRoot;
  // The variable's name is derived from the entry's: PresetFtpRoot gives PRESET_FTP_ROOT behind
  // the prefix LUMI_ENDPOINT_.
  const std::string variable = ServiceEndpoints::environmentVariable(name);
  EXPECT_EQ(variable, "LUMI_ENDPOINT_PRESET_FTP_ROOT");
  // The variable may be set in the environment the tests run in, which would hide the default.
  unsetenv(variable.c_str());
  EXPECT_EQ(ServiceEndpoints::value(name), ServiceEndpoints::defaultValue(name));

  setenv(variable.c_str(), "ftp://127.0.0.1:2121/", 1);
  EXPECT_EQ(ServiceEndpoints::value(name), "ftp://127.0.0.1:2121/");
  ServiceEndpoints::setOverride(name, "ftp://127.0.0.1:9/");
  EXPECT_EQ(ServiceEndpoints::value(name), "ftp://127.0.0.1:9/");
  // Removing the override uncovers the variable's value again, not the default: the override hides
  // the lower levels without changing them.
  ServiceEndpoints::setOverride(name, std::nullopt);
  EXPECT_EQ(ServiceEndpoints::value(name), "ftp://127.0.0.1:2121/");
  // An empty variable is no setting.
  setenv(variable.c_str(), "", 1);
  EXPECT_EQ(ServiceEndpoints::value(name), ServiceEndpoints::defaultValue(name));
  unsetenv(variable.c_str());
}

TEST(ServiceEndpoints, EveryEntryHasADefaultAndItsOwnVariable) {
  std::set<std::string> variables;
  // Relies on the entries being numbered from 0 without gaps, with Count directly after the last
  // one.
  for (int i = 0; i < ServiceEndpoints::Count; ++i) {
    const auto name = ServiceEndpoints::Name(i);
    EXPECT_FALSE(ServiceEndpoints::defaultValue(name).empty()) << i;
    // insert reports false for a name already in the set, so two entries sharing one variable fail
    // here.
    EXPECT_TRUE(variables.insert(ServiceEndpoints::environmentVariable(name)).second) << i;
  }
  // Count is no entry itself; asking for it gives an empty string.
  EXPECT_EQ(ServiceEndpoints::value(ServiceEndpoints::Count), "");
}

} // namespace

namespace {

// Tokens, signatures and passwords go to every web service: a plain http address is
// refused (the default serves) unless it names this machine. The FTP account is not a web
// service and keeps what it is given.
TEST(ServiceEndpoints, PlainHttpIsRefusedForServicesExceptOnThisMachine) {
  const auto name = ServiceEndpoints::FacebookGraph;
  const std::string variable = ServiceEndpoints::environmentVariable(name);
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://graph.example/", false},
      {"HTTP://graph.example:8080/", false},
      {"http://10.0.0.7/", false},
      {"https://graph.example/", true},
      {"http://127.0.0.1:8080/", true},
      {"http://127.1.2.3/", true},
      {"http://[::1]:8080/", true},
      {"http://localhost:8080/", true},
      {"http://localhost.evil.example/", false},
  };
  for (const auto& [address, kept] : cases) {
    SCOPED_TRACE(address);
    // Each address is tried through the variable and then through an override, since the rule
    // applies to both. The variable is removed in between, so the second check depends on the
    // override alone.
    setenv(variable.c_str(), address.c_str(), 1);
    EXPECT_EQ(ServiceEndpoints::value(name), kept ? address : ServiceEndpoints::defaultValue(name));
    unsetenv(variable.c_str());
    ServiceEndpoints::setOverride(name, address);
    EXPECT_EQ(ServiceEndpoints::value(name), kept ? address : ServiceEndpoints::defaultValue(name));
    ServiceEndpoints::setOverride(name, std::nullopt);
  }
  // An ftp address on another host is kept for this entry, whereas the web services refuse that
  // scheme.
  ServiceEndpoints::setOverride(ServiceEndpoints::PresetFtpRoot, "ftp://presets.example/");
  EXPECT_EQ(ServiceEndpoints::value(ServiceEndpoints::PresetFtpRoot), "ftp://presets.example/");
  ServiceEndpoints::setOverride(ServiceEndpoints::PresetFtpRoot, std::nullopt);
}

} // namespace

namespace {

// Whoever set the variable learns, once and in the window, which one was not taken.
TEST(ServiceEndpoints, ARefusedAddressIsToldOnceNamingItsVariable) {
  std::vector<std::string> notices;
  // Notices are said once per process, so one already said by an earlier test has to be forgotten
  // or it would not come again.
  foundation::UserNotices::forgetSaidForTesting();
  foundation::UserNotices::setPresenter(
      [&](const std::string& message) { notices.push_back(message); });
  const auto name = ServiceEndpoints::TumblrApi;
  ServiceEndpoints::setOverride(name, "http://tumblr.example/");
  EXPECT_EQ(ServiceEndpoints::value(name), ServiceEndpoints::defaultValue(name));
  // The second read is refused like the first but must add no second notice.
  EXPECT_EQ(ServiceEndpoints::value(name), ServiceEndpoints::defaultValue(name));
  ServiceEndpoints::setOverride(name, std::nullopt);
  // The presenter refers to the local list, so it is removed before the list goes, and before the
  // ASSERT, which may leave the test early.
  foundation::UserNotices::setPresenter(nullptr);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("LUMI_ENDPOINT_TUMBLR_API"), std::string::npos) << notices[0];
  EXPECT_NE(notices[0].find("http://tumblr.example/"), std::string::npos) << notices[0];
}

// The refusal names what the address is, not always http.
TEST(ServiceEndpoints, ARefusalNamesTheAddressesOwnScheme) {
  // The comma belongs to the expected text: it ends the scheme's name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://tumblr.example/", "is plain http,"},
      {"ftp://tumblr.example/", "is plain ftp,"},
      {"gopher://tumblr.example/", "is a gopher address,"},
  };
  for (const auto& [address, said] : cases) {
    SCOPED_TRACE(address);
    std::vector<std::string> notices;
    foundation::UserNotices::forgetSaidForTesting();
    foundation::UserNotices::setPresenter(
        [&](const std::string& message) { notices.push_back(message); });
    ServiceEndpoints::setOverride(ServiceEndpoints::TumblrApi, address);
    ServiceEndpoints::value(ServiceEndpoints::TumblrApi);
    ServiceEndpoints::setOverride(ServiceEndpoints::TumblrApi, std::nullopt);
    foundation::UserNotices::setPresenter(nullptr);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(said), std::string::npos) << notices[0];
    // Both sides must agree: the notice contains "http," exactly when the address begins with
    // "http:". The quoted address cannot cause a match, because a colon follows its scheme, not a
    // comma.
    EXPECT_EQ(address.rfind("http:", 0) == 0, notices[0].find("http,") != std::string::npos)
        << notices[0];
  }
}

} // namespace
