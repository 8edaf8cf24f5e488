/*
 * Tests how an address with the application's own scheme reaches its handler. The registry passes
 * it to a handler inside the process, and the forwarder carries it from a second copy of the
 * program to the running one over a socket. Both are shared objects, so each test drops its
 * registrations, and the runtime folder closes the forwarder when it goes.
 */
#include "SharingTestSupport.h"
#include "PresetSharingTestSupport.h"

#include "sharing/URLEventForwarder.h"
#include "sharing/URLEventRegistry.h"

#include "support/TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace {

using sharing::URLEventRegistry;

// Points $XDG_RUNTIME_DIR at a private folder while it lives.
class RuntimeFolder {
public:
  RuntimeFolder() {
    std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_all);
    // The value is copied into a string before setenv, which may invalidate the pointer that
    // getenv returned. An empty optional records that the variable was not set at all.
    if (const char* previous = std::getenv("XDG_RUNTIME_DIR")) previous_ = previous;
    setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
  }
  ~RuntimeFolder() {
    // The forwarder is closed while its folder and the variable are still in place; folder_ is
    // removed only after this body has run.
    sharing::URLEventForwarder::shared().close();
    if (previous_)
      setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }
  std::string path() const { return folder_.path().string(); }

private:
  testsupport::TempDir folder_;
  std::optional<std::string> previous_;
};

TEST(URLEventRegistryTest, TheLastRegistrantHearsAndEachRemovesOnlyItself) {
  std::vector<std::string> first, second;
  auto& registry = URLEventRegistry::shared();
  // With no handler registered, deliver reports false instead of keeping the address for later.
  EXPECT_FALSE(registry.deliver("lumiscope://callback?nobody"));
  auto a = registry.registerHandler([&](const std::string& url) { first.push_back(url); });
  auto b = registry.registerHandler([&](const std::string& url) { second.push_back(url); });
  EXPECT_TRUE(registry.deliver("lumiscope://callback?1"));
  // The earlier registrant leaving does not take the later one's handler away.
  a.reset();
  EXPECT_TRUE(registry.deliver("lumiscope://callback?2"));
  b.reset();
  EXPECT_FALSE(registry.deliver("lumiscope://callback?3"));
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(second, (std::vector<std::string>{"lumiscope://callback?1", "lumiscope://callback?2"}));

  // A handler may end its own registration while it runs.
  sharing::URLEventRegistration self;
  int calls = 0;
  self = registry.registerHandler([&](const std::string&) {
    ++calls;
    self.reset();
  });
  // The delivery still counts as made although the handler removed itself during the call; the
  // next one finds nobody.
  EXPECT_TRUE(registry.deliver("lumiscope://callback?4"));
  EXPECT_FALSE(registry.deliver("lumiscope://callback?5"));
  EXPECT_EQ(calls, 1);
}

TEST(URLEventRegistryTest, OnlyThisApplicationsAddressesCount) {
  using sharing::URLEventForwarder;
  EXPECT_TRUE(URLEventForwarder::isApplicationURL("lumiscope://callback?oauth_token=a"));
  // The scheme is matched without regard to case, but only at the start: a file path that merely
  // contains it is refused, and so is a text shorter than the scheme.
  EXPECT_TRUE(URLEventForwarder::isApplicationURL("LumiScope://callback"));
  EXPECT_FALSE(URLEventForwarder::isApplicationURL("/home/me/lumiscope:photo.jpg"));
  EXPECT_FALSE(URLEventForwarder::isApplicationURL("https://lumiscope/callback"));
  EXPECT_FALSE(URLEventForwarder::isApplicationURL("lumi"));
}

// The running application (this test) listens; the desktop starts a second copy of the
// program with the address, which hands it over and ends with status 0.
TEST(URLEventForwardingTest, ASecondCopyHandsTheAddressToTheRunningOneAndEnds) {
  // Comes before listen(), so that this process and the second copy agree on the folder.
  RuntimeFolder runtime;
  auto& forwarder = sharing::URLEventForwarder::shared();
  ASSERT_TRUE(forwarder.listen());
  std::vector<std::string> received;
  auto registration = URLEventRegistry::shared().registerHandler(
      [&](const std::string& url) { received.push_back(url); });

  // The encoded space must arrive still encoded, as the received address is compared with this
  // text exactly.
  const std::string address = "lumiscope://callback?oauth_token=req&oauth_verifier=v%201";
  QProcess second;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path()));
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  second.setProcessEnvironment(environment);
  second.start(LUMISCOPE_PROGRAM, {QString::fromStdString(address)});
  ASSERT_TRUE(second.waitForStarted(10000));
  // The second copy waits for our answer, so the main loop must run meanwhile.
  ASSERT_TRUE(
      foundation::MainThread::runUntil([&] { return second.state() == QProcess::NotRunning; }, 20));
  // An exit code means something only after a normal exit, so the status is checked first.
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  sharingtest::settle();
  EXPECT_EQ(received, std::vector<std::string>{address});

  // The socket is the user's alone.
  struct stat info {};
  ASSERT_EQ(::stat(sharing::URLEventForwarder::socketPath().c_str(), &info), 0);
  // The mask 077 covers the group and other permission bits, none of which may be set.
  EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST(URLEventForwardingTest, WithNobodyListeningTheAddressIsNotDelivered) {
  // The folder is new and empty, so there is no socket in it to connect to.
  RuntimeFolder runtime;
  EXPECT_FALSE(
      sharing::URLEventForwarder::forwardToRunningApplication("lumiscope://callback", 500));
}

} // namespace
