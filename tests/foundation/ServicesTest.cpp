/*
 * Checks the screen and system values given by VAZozuvadAzazi and the order in which string tables
 * are searched. Both tests change state that outlives them, the pixel ratio and the main bundle's
 * resource folder, and set it again before they end. The string test writes its own tables and
 * asks through both the bundle and QVSLocalization, which must agree.
 */
#include "platform/foundation/Bundle.h"
#include "platform/services/QVSLocalization.h"
#include "platform/services/ServicesBundle.h"
#include "platform/services/VAZozuvadAzazi.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

using services::QVSLocalization;
using services::VAZozuvadAzazi;

TEST(VAZozuvadAzazi, StandardResolutionScreenAndAModernSystem) {
  EXPECT_FALSE(VAZozuvadAzazi::isRetina());
  EXPECT_EQ(VAZozuvadAzazi::backingScaleFactor(), 1.0);
  // A screen of two pixels per point (or more) is a high-resolution one.
  for (const auto& [ratio, retina] :
       std::vector<std::pair<double, bool>>{{2.0, true}, {3.0, true}, {1.5, false}, {0, false}}) {
    VAZozuvadAzazi::setScreenPixelRatio(ratio);
    EXPECT_EQ(VAZozuvadAzazi::isRetina(), retina) << ratio;
    EXPECT_EQ(VAZozuvadAzazi::parentScreenIsRetina(), retina) << ratio;
  }
  VAZozuvadAzazi::setScreenPixelRatio(1.0);
  EXPECT_FALSE(VAZozuvadAzazi::isRetina());
  // stof stops at a second dot, so 10.9.5 would read as 10.9, and that decimal number is compared.
  const float version = std::stof(VAZozuvadAzazi::systemVersion());
  EXPECT_GE(version, 10.8f); // the modern drawing path
  VAZozuvadAzazi::setProVersionSuffix("PB");
  EXPECT_EQ(VAZozuvadAzazi::proVersionSuffix(), "PB");
}

TEST(ServicesLocalization, FrameworkTableThenApplicationTableThenKey) {
  testsupport::TempDir resources;
  std::filesystem::create_directories(resources.path() / "strings");
  std::ofstream(resources.file("strings/QVServices.strings"))
      << "\"Glow\" = \"Lueur\";\n\"Blur\" = \"Flou (cadre)\";";
  std::ofstream(resources.file("strings/Localizable.strings"))
      << "\"Blur\" = \"Flou\";\n\"Sepia\" = \"Sépia\";";
  auto& bundle = foundation::Bundle::mainBundle();
  bundle.setResourceDirectoryForTesting(resources.path().string());

  const auto& framework = services::qvServicesBundle();
  struct Case {
    const char* key;
    const char* expected;
  };
  // Glow is only in the framework's table, Blur is in both and the framework's wins, Sepia is only
  // in Localizable, and Old Photo is in neither, so the key itself comes back.
  const Case cases[] = {
      {"Glow", "Lueur"}, {"Blur", "Flou (cadre)"}, {"Sepia", "Sépia"}, {"Old Photo", "Old Photo"}};
  for (const auto& c : cases) {
    EXPECT_EQ(framework.localizedStringForKey(c.key, "", ""), c.expected) << c.key;
    EXPECT_EQ(QVSLocalization::localizedStringForKey(c.key, ""), c.expected) << c.key;
  }
  EXPECT_EQ(framework.localizedStringForKey("Old Photo", "Fallback", ""), "Fallback");
  // Naming a table goes past the framework's own "Flou (cadre)".
  EXPECT_EQ(framework.localizedStringForKey("Blur", "", "Localizable"), "Flou");
  bundle.setResourceDirectoryForTesting("");
}
