#include "web/ServiceEndpoints.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

using web::ServiceEndpoints;

TEST(ServiceEndpoints, OverrideBeatsEnvironmentWhichBeatsDefault) {
  const auto name = ServiceEndpoints::PresetFtpRoot;
  const std::string variable = ServiceEndpoints::environmentVariable(name);
  EXPECT_EQ(variable, "LUMI_ENDPOINT_PRESET_FTP_ROOT");
  unsetenv(variable.c_str());
  EXPECT_EQ(ServiceEndpoints::value(name), ServiceEndpoints::defaultValue(name));

  setenv(variable.c_str(), "ftp://127.0.0.1:2121/", 1);
  EXPECT_EQ(ServiceEndpoints::value(name), "ftp://127.0.0.1:2121/");
  ServiceEndpoints::setOverride(name, "ftp://127.0.0.1:9/");
  EXPECT_EQ(ServiceEndpoints::value(name), "ftp://127.0.0.1:9/");
  ServiceEndpoints::setOverride(name, std::nullopt);
  EXPECT_EQ(ServiceEndpoints::value(name), "ftp://127.0.0.1:2121/");
  // An empty variable is no setting.
  setenv(variable.c_str(), "", 1);
  EXPECT_EQ(ServiceEndpoints::value(name), ServiceEndpoints::defaultValue(name));
  unsetenv(variable.c_str());
}

TEST(ServiceEndpoints, EveryEntryHasADefaultAndItsOwnVariable) {
  std::set<std::string> variables;
  for (int i = 0; i < ServiceEndpoints::Count; ++i) {
    const auto name = ServiceEndpoints::Name(i);
    EXPECT_FALSE(ServiceEndpoints::defaultValue(name).empty()) << i;
    EXPECT_TRUE(variables.insert(ServiceEndpoints::environmentVariable(name)).second) << i;
  }
  EXPECT_EQ(ServiceEndpoints::value(ServiceEndpoints::Count), "");
}

} // namespace
