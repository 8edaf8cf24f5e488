/*
 * Checks on real files that tokens and a password end up in the secret store and not in the
 * settings file. One test writes a settings file that still holds them and runs install() over it;
 * the other saves a token through OAToken. Both then search the settings file as raw text and read
 * the values back through the usual calls. The shared defaults outlive a test, so they are reset
 * at its start and its end.
 */
#include "sharing/SharingSecretKeys.h"
#include "sharing/QVFacebookViewController.h"
#include "sharing/QVTumblrViewController.h"
#include "sharing/QVTwitterViewController.h"

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SecretStore.h"
#include "platform/foundation/UserDefaults.h"
#include "web/OAToken.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

using foundation::UserDefaults;
using sharing::QVFacebookViewController;
using sharing::QVTumblrViewController;
using sharing::QVTwitterViewController;

namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keeps the permission bits and drops the file type. `info` starts zeroed, so a failed stat() is
// reported and gives 0.
mode_t modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

} // namespace

// Settings files of earlier versions held the panels' tokens and the Twitter password: at
// start-up they move to the secret store, and the settings file keeps none.
TEST(SharingSecretKeys, SecretsLeftInTheSettingsFileMoveOutAtStartUp) {
  auto& defaults = UserDefaults::standardUserDefaults();
  defaults.resetForTesting();
  const std::string tumblrSecret = web::OAToken::settingsKey(
      "SECRET", QVTumblrViewController::kTokenProvider, QVTumblrViewController::kTokenPrefix);
  foundation::Dictionary old = {
      {QVFacebookViewController::kAccessTokenKey, foundation::Value("fb-token")},
      {QVTwitterViewController::kUserPasswordKey, foundation::Value("cHc=")},
      {tumblrSecret, foundation::Value("tumblr-secret")},
      {QVTwitterViewController::kUserNameKey, foundation::Value("ann")},
  };
  // The file is written directly, past UserDefaults, so that the secrets stand in it as plain
  // entries.
  std::filesystem::create_directories(std::filesystem::path(defaults.filePath()).parent_path());
  ASSERT_TRUE(foundation::PropertyList::writeFile(foundation::Value(old), defaults.filePath(),
                                                  foundation::PropertyListFormat::XML));
  // Starting from 0644 means the 0600 checked below has to come from the calls that follow, not
  // from the way the file was made.
  chmod(defaults.filePath().c_str(), 0644);
  // Has to come before install(): the defaults must hold the entries just written, not the state
  // left by the reset.
  defaults.reloadForTesting();

  sharing::SharingSecretKeys::install();

  const std::string onDisk = fileText(defaults.filePath());
  for (const char* secret : {"fb-token", "cHc=", "tumblr-secret"})
    EXPECT_EQ(onDisk.find(secret), std::string::npos) << secret;
  // Finding the name also proves that the file was read, since fileText() returns an empty string
  // for a file it cannot open.
  EXPECT_NE(onDisk.find("ann"), std::string::npos) << "the user name is no secret";
  EXPECT_EQ(modeOf(defaults.filePath()), 0600u);
  // Callers keep using the same keys: the values are still found through UserDefaults although the
  // file no longer holds them.
  EXPECT_EQ(defaults.stringForKey(QVFacebookViewController::kAccessTokenKey), "fb-token");
  EXPECT_EQ(defaults.stringForKey(QVTwitterViewController::kUserPasswordKey), "cHc=");
  EXPECT_EQ(defaults.stringForKey(tumblrSecret), "tumblr-secret");

  // The tests keep secrets in the store's own file: private to the user.
  const std::string secrets = foundation::SecretStore::sharedSecretStore().fallbackFilePath();
  EXPECT_NE(fileText(secrets).find("fb-token"), std::string::npos);
  EXPECT_EQ(modeOf(secrets), 0600u);
  defaults.resetForTesting();
}

// A token stored through the token store never reaches the settings file either.
TEST(SharingSecretKeys, StoredOAuthTokensStayOutOfTheSettingsFile) {
  auto& defaults = UserDefaults::standardUserDefaults();
  defaults.resetForTesting();
  web::OAToken("access-key", "access-secret")
      .storeInUserDefaultsWithServiceProviderName(QVTwitterViewController::kTokenProvider,
                                                  QVTwitterViewController::kTokenPrefix);
  const std::string onDisk = fileText(defaults.filePath());
  EXPECT_EQ(onDisk.find("access-key"), std::string::npos);
  EXPECT_EQ(onDisk.find("access-secret"), std::string::npos);
  // Both stores are reloaded, so the token read next has to come from what was saved and not from
  // memory.
  defaults.reloadForTesting();
  foundation::SecretStore::sharedSecretStore().reloadForTesting();
  const auto token = web::OAToken::initWithUserDefaultsUsingServiceProviderName(
      QVTwitterViewController::kTokenProvider, QVTwitterViewController::kTokenPrefix);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->key(), "access-key");
  EXPECT_EQ(token->secret(), "access-secret");
  defaults.resetForTesting();
}
