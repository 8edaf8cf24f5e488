#include "platform/foundation/SecretStore.h"
#include "platform/foundation/UserNotices.h"

#include "support/TempDir.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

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
  // Without a login keyring the service answers but has nowhere to keep secrets, and no
  // prompter on the bus to ask for a keyring: as in a remote or headless session.
  explicit PrivateSecretService(const std::filesystem::path& home, bool withLoginKeyring = true) {
    bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!bus_.waitForReadyRead(10000)) return;
    const QByteArray address = bus_.readLine().trimmed();
    setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.string()));
    environment.insert("XDG_DATA_HOME", QString::fromStdString((home / "data").string()));
    keyring_.setProcessEnvironment(environment);
    QStringList arguments = {"--foreground", "--components=secrets"};
    if (withLoginKeyring) arguments << "--unlock";
    keyring_.start("gnome-keyring-daemon", arguments);
    if (!keyring_.waitForStarted(10000)) return;
    // The daemon reads the new keyring's password up to the end of its input.
    if (withLoginKeyring) {
      keyring_.write("test password");
      keyring_.waitForBytesWritten(5000);
    }
    keyring_.closeWriteChannel();
    // A connection of its own: the process's session connection may belong to an earlier bus.
    const QString name = "lumi-test-bus-" + QString::number(++instances());
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(address), name);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000 && !running_) {
      running_ = bus.interface() && bus.interface()->isServiceRegistered("org.freedesktop.secrets");
      if (!running_) keyring_.waitForReadyRead(50);
    }
    QDBusConnection::disconnectFromBus(name);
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
  static int& instances() {
    static int count = 0;
    return count;
  }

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

// A service that answers but cannot keep anything: the secrets go to the private file, the
// user hears of it once, and the next start finds them there.
TEST(SecretStore, FallsBackToThePrivateFileWhenTheServiceCannotKeepSecrets) {
  // The desktop's store talks over a process-wide bus connection that ends the process when
  // its bus goes, as an earlier test's bus did: this test runs in a fresh process.
  if (!std::getenv("LUMI_SECRET_STORE_FRESH_PROCESS")) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LUMI_SECRET_STORE_FRESH_PROCESS", "1");
    child.setProcessEnvironment(environment);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    child.start("/proc/self/exe",
                {QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    ASSERT_TRUE(child.waitForFinished(200000));
    const std::string output = child.readAllStandardOutput().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output << child.readAllStandardError().toStdString();
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }
  testsupport::TempDir home;
  PrivateSecretService service(home.path(), false);
  ASSERT_TRUE(service.running()) << service.output();
  std::vector<std::string> notices;
  foundation::UserNotices::forgetSaidForTesting();
  foundation::UserNotices::setPresenter(
      [&](const std::string& message) { notices.push_back(message); });
  const std::string fallback = home.file("secrets/secrets.plist");
  {
    SecretStore store("Lumiscope Pro test", fallback, true);
    EXPECT_EQ(store.secretForKey("facebook.accessToken"), std::nullopt);
    ASSERT_TRUE(store.setSecret("token-1", "facebook.accessToken"));
    ASSERT_TRUE(store.setSecret("token-2", "flickr.tokenSecret"));
    EXPECT_EQ(store.backend(), SecretStore::Backend::File);
  }
  foundation::UserNotices::setPresenter(nullptr);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find(fallback), std::string::npos) << notices[0];
  EXPECT_EQ(modeOf(fallback), 0600u);

  SecretStore restarted("Lumiscope Pro test", fallback, true);
  EXPECT_EQ(restarted.secretForKey("facebook.accessToken"), "token-1");
  restarted.removeSecretForKey("facebook.accessToken");
  restarted.reloadForTesting();
  EXPECT_EQ(restarted.secretForKey("facebook.accessToken"), std::nullopt) << "signed out stays out";
  EXPECT_EQ(restarted.secretForKey("flickr.tokenSecret"), "token-2");
}
