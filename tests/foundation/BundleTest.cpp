/*
 * Tests resource lookup, Info values, string tables and the application support folder of the main
 * bundle. That bundle is one object shared by the tests, so the fixture points it at a temporary
 * folder before each test and clears the setting afterwards. Environment variables are changed
 * through ScopedEnv, which puts the former state back at the end of its scope.
 */
#include "platform/foundation/Bundle.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using foundation::Bundle;

namespace {

// Points the main bundle at a folder of generated resources for one test.
class BundleTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Each stream is a temporary, so the file is flushed and closed before the bundle looks for
    // it.
    for (const char* name : {"Overlay1.png", "PP_Hue.cifilter", "thumb.jpg", "noext"})
      std::ofstream(resources_.file(name)) << "x";
    std::filesystem::create_directories(resources_.path() / "strings");
    Bundle::mainBundle().setResourceDirectoryForTesting(resources_.path().string());
  }
  // An empty path drops the override; left in place, it would still name the folder of a finished
  // test.
  void TearDown() override { Bundle::mainBundle().setResourceDirectoryForTesting(""); }

  testsupport::TempDir resources_;
};

// Sets an environment variable for one scope.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv. saved_
    // stays empty when the variable was unset, so that the destructor can unset it again instead
    // of leaving it as an empty string.
    if (const char* old = std::getenv(name)) saved_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (saved_)
      setenv(name_, saved_->c_str(), 1);
    else
      unsetenv(name_);
  }

private:
  // Only the pointer is kept, so the name must outlive this object; string literals do.
  const char* name_;
  std::optional<std::string> saved_;
};

} // namespace

TEST_F(BundleTest, FindsResourcesByNameAndExactType) {
  auto& bundle = Bundle::mainBundle();
  struct Case {
    const char* name;
    const char* type;
    const char* found; // file name, or nullptr
  };
  // The type must match exactly, with or without its leading dot: jpeg does not find thumb.jpg.
  // Names that climb out of the folder or are absolute find nothing, even where such a file
  // exists.
  const Case cases[] = {
      {"Overlay1", "png", "Overlay1.png"},
      {"Overlay1", "jpg", nullptr},
      {"Overlay1", ".png", "Overlay1.png"},
      {"PP_Hue", "cifilter", "PP_Hue.cifilter"},
      {"PP_Sepia", "cifilter", nullptr},
      {"thumb", "jpg", "thumb.jpg"},
      {"thumb", "jpeg", nullptr},
      {"noext", "", "noext"},
      {"../outside", "png", nullptr},
      {"/etc/passwd", "", nullptr},
      {"strings", "", nullptr}, // a folder is not a resource
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.type);
    auto path = bundle.pathForResource(c.name, c.type);
    if (c.found) {
      ASSERT_TRUE(path.has_value());
      EXPECT_EQ(*path, resources_.file(c.found));
    } else {
      EXPECT_FALSE(path.has_value());
    }
  }
  EXPECT_EQ(bundle.pathForResource("thumb.jpg"), resources_.file("thumb.jpg"));
  EXPECT_FALSE(bundle.pathForResource("thumb.png").has_value());
}

TEST_F(BundleTest, ResourceFolderComesFromTheEnvironmentWhenNotOverridden) {
  auto& bundle = Bundle::mainBundle();
  // SetUp's override would otherwise win over LUMI_RESOURCE_DIR.
  bundle.setResourceDirectoryForTesting("");
  testsupport::TempDir other;
  std::ofstream(other.file("only-here.png")) << "x";
  ScopedEnv env("LUMI_RESOURCE_DIR", other.path().string());
  EXPECT_EQ(bundle.resourcePath(), other.path().string());
  EXPECT_TRUE(bundle.pathForResource("only-here", "png").has_value());
}

TEST_F(BundleTest, InfoValues) {
  auto& bundle = Bundle::mainBundle();
  EXPECT_EQ(bundle.name(), "Lumiscope Pro");
  EXPECT_EQ(bundle.shortVersion(), "1.0");
  EXPECT_EQ(bundle.executableName(), "Lumiscope Pro");
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleExecutable"), "Lumiscope Pro");
  EXPECT_FALSE(bundle.objectForInfoDictionaryKey("NoSuchKey").has_value());
}

TEST_F(BundleTest, LocalizedStringsFollowTheResourceFolder) {
  std::ofstream(resources_.file("strings/Localizable.strings")) << "\"Sepia\" = \"Sépia\";\n";
  auto& bundle = Bundle::mainBundle();
  EXPECT_EQ(bundle.localizedStringForKey("Sepia"), "Sépia");
  EXPECT_EQ(bundle.localizedStringForKey("Missing"), "Missing");
  EXPECT_EQ(bundle.localizedStringForKey("Missing", "Fallback"), "Fallback");
  EXPECT_EQ(bundle.localizedStringForKey("Sepia", "", "NoSuchTable"), "Sepia");
  testsupport::TempDir other;
  // Sepia was already read from the first folder, so getting the key back shows that no string
  // from that table outlives the change of folder.
  bundle.setResourceDirectoryForTesting(other.path().string());
  EXPECT_EQ(bundle.localizedStringForKey("Sepia"), "Sepia");
}

TEST_F(BundleTest, ApplicationSupportFolderIsFoundOrCreated) {
  testsupport::TempDir data;
  // Neither deeper nor lumiscope exists yet, so both levels have to be created.
  ScopedEnv env("XDG_DATA_HOME", (data.path() / "deeper").string());
  foundation::Error error;
  auto path = Bundle::mainBundle().applicationSupportDirectory(&error);
  ASSERT_TRUE(path.has_value()) << error.message;
  EXPECT_EQ(*path, data.file("deeper/lumiscope"));
  EXPECT_TRUE(std::filesystem::is_directory(*path));
  EXPECT_EQ(Bundle::mainBundle().applicationSupportDirectory(), path); // found the second time
}

TEST_F(BundleTest, ApplicationSupportFolderErrors) {
  testsupport::TempDir data;
  std::ofstream(data.file("file")) << "x";
  struct Case {
    std::string dataHome;
    int code;
  };
  const Case cases[] = {
      {data.file("file"), 2},       // the data home is a file: nothing can be made under it
      {data.file("file/below"), 2}, // a path under a file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dataHome);
    ScopedEnv env("XDG_DATA_HOME", c.dataHome);
    foundation::Error error;
    EXPECT_FALSE(Bundle::mainBundle().applicationSupportDirectory(&error).has_value());
    EXPECT_EQ(error.domain, "DirectoryLocationDomain");
    EXPECT_EQ(error.code, c.code);
    EXPECT_FALSE(error.message.empty());
  }
  // Here the data home is a proper folder, but a plain file already has the name lumiscope; that
  // gives code 1, unlike the code 2 above for a folder that cannot be made.
  std::filesystem::create_directories(data.path() / "home");
  std::ofstream(data.file("home/lumiscope")) << "in the way";
  ScopedEnv env("XDG_DATA_HOME", data.file("home"));
  foundation::Error error;
  EXPECT_FALSE(Bundle::mainBundle().applicationSupportDirectory(&error).has_value());
  EXPECT_EQ(error.code, 1);
  EXPECT_EQ(error.message, "File exists at requested directory location.");
  EXPECT_FALSE(Bundle::mainBundle().applicationSupportDirectory(nullptr).has_value());
}
