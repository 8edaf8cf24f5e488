#include "platform/foundation/SecretStore.h"

#include "support/TempDir.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using foundation::SecretStore;

namespace {

mode_t modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// A session bus of the test's own with a secret service on it: gnome-keyring with a new
// login keyring, unlocked, kept under `home`. Both end with the object.
class PrivateSecretService {
public:
  explicit PrivateSecretService(const std::filesystem::path& home) {
    bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!bus_.waitForReadyRead(10000)) return;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_.readLine().trimmed().constData(), 1);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.string()));
    environment.insert("XDG_DATA_HOME", QString::fromStdString((home / "data").string()));
    keyring_.setProcessEnvironment(environment);
    keyring_.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
    if (!keyring_.waitForStarted(10000)) return;
    // The daemon reads the new keyring's password up to the end of its input.
    keyring_.write("test password");
    keyring_.waitForBytesWritten(5000);
    keyring_.closeWriteChannel();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
      if (QDBusConnection::sessionBus().interface()->isServiceRegistered(
              "org.freedesktop.secrets")) {
        running_ = true;
        return;
      }
      keyring_.waitForReadyRead(50);
    }
  }
  ~PrivateSecretService() {
    for (QProcess* process : {&keyring_, &bus_}) {
      process->kill();
      process->waitForFinished(5000);
    }
  }
  bool running() const { return running_; }
  std::string output() { return keyring_.readAllStandardError().toStdString(); }

private:
  QProcess bus_, keyring_;
  bool running_ = false;
};

} // namespace

// Without a secret service the secrets go to a file only the user can read, in a folder
// only the user can enter.
TEST(SecretStore, FallsBackToAPrivateFileWithoutASecretService) {
  testsupport::TempDir home;
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.file("no-bus")).c_str(), 1);
  const std::string fallback = home.file("data/lumiscope/secrets/secrets.plist");
  {
    SecretStore store("Lumiscope Pro test", fallback, true);
    EXPECT_EQ(store.backend(), SecretStore::Backend::File);
    ASSERT_TRUE(store.setSecret("pw", "k_Twitter_User_Password_Key"));
  }
  EXPECT_EQ(modeOf(fallback), 0600u);
  EXPECT_EQ(modeOf(std::filesystem::path(fallback).parent_path().string()), 0700u);

  chmod(fallback.c_str(), 0644);
  SecretStore restarted("Lumiscope Pro test", fallback, false);
  EXPECT_EQ(restarted.secretForKey("k_Twitter_User_Password_Key"), "pw");
  EXPECT_EQ(modeOf(fallback), 0600u);
  restarted.removeSecretForKey("k_Twitter_User_Password_Key");
  restarted.reloadForTesting();
  EXPECT_EQ(restarted.secretForKey("k_Twitter_User_Password_Key"), std::nullopt);
}

TEST(SecretStore, KeepsSecretsInTheDesktopsStoreThroughASessionBus) {
  testsupport::TempDir home;
  PrivateSecretService service(home.path());
  ASSERT_TRUE(service.running()) << "dbus-daemon and gnome-keyring-daemon are needed (see "
                                    "scripts/install-deps): "
                                 << service.output();
  const std::string fallback = home.file("secrets/secrets.plist");
  {
    SecretStore store("Lumiscope Pro test", fallback, true);
    EXPECT_EQ(store.backend(), SecretStore::Backend::Keyring);
    ASSERT_TRUE(store.setSecret("token-1", "facebook.accessToken"));
    ASSERT_TRUE(store.setSecret(std::string("bin\0ary", 7), "flickr.tokenSecret"));
  }
  SecretStore restarted("Lumiscope Pro test", fallback, true);
  EXPECT_EQ(restarted.secretForKey("facebook.accessToken"), "token-1");
  EXPECT_EQ(restarted.secretForKey("flickr.tokenSecret"), std::string("bin\0ary", 7));
  EXPECT_EQ(restarted.secretForKey("missing"), std::nullopt);
  restarted.removeSecretForKey("facebook.accessToken");
  restarted.reloadForTesting();
  EXPECT_EQ(restarted.secretForKey("facebook.accessToken"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(fallback)) << "nothing was written in clear";
}
