#include "FakeApertureHost.h"
#include "platform/hosts/PluginModeBus.h"

#include "support/TempDir.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using aperturehost::FakeApertureHost;
using Outcome = FakeApertureHost::Outcome;

// A file that is missing reads as an empty string, because iterators over a failed stream are
// already at their end.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeScript(const fs::path& path, const std::string& body) {
  // The temporary stream closes at the end of this statement. The script is therefore complete
  // before anything runs it, and Linux refuses to execute a file still open for writing.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

// Every test runs on a private session bus of its own, started here.
class AperturePluginTest : public ::testing::Test {
protected:
  // GoogleTest calls this again for the derived fixture's suite, which then gets the first call's
  // answer back.
  static void SetUpTestSuite() { ASSERT_TRUE(startPrivateBus()); }

  // One bus for the whole test program: the session connection stays with the first.
  static bool startPrivateBus() {
    // The initialiser runs once, so a failed start is remembered as well and not tried again.
    static const bool started = [] {
      // Static, so that the daemon outlives this lambda and the exit handler, which captures
      // nothing, can still name it.
      static QProcess bus;
      // With --nofork the daemon stays the direct child that kill() reaches; its address arrives
      // as the first line of its standard output.
      bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
      if (!bus.waitForReadyRead(10000)) return false;
      // Must come before the first sessionBus() call, since Qt opens that connection once and
      // keeps it. Programs started later inherit the same address.
      setenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed().constData(), 1);
      // Registered after `bus` was constructed, so it runs before the destructor of `bus`.
      std::atexit([] {
        bus.kill();
        bus.waitForFinished();
      });
      return QDBusConnection::sessionBus().isConnected();
    }();
    return started;
  }

  // The plug-in copied beside a bridge of the test's making, so the plug-in finds that one.
  void installPlugin(const std::string& bridgeBody) {
    fs::create_directories(bundle());
    // Overwriting matters where one test installs several times into the same directory, as the
    // loop over bridge answers does.
    fs::copy_file(LUMI_APERTURE_PLUGIN, bundle() / "QVApertureEditPlugin.so",
                  fs::copy_options::overwrite_existing);
    if (!bridgeBody.empty()) writeScript(bundle() / "QVLauncherBridge", bridgeBody);
    std::string error;
    ASSERT_TRUE(host_.load((bundle() / "QVApertureEditPlugin.so").string(), &error)) << error;
    ASSERT_TRUE(host_.createPlugin());
  }
  fs::path bundle() const { return dir_.path() / "bundle"; }
  std::string argumentsFile() const { return (dir_.path() / "bridge.args").string(); }
  std::string recordArguments() const {
    // One argument per line. The quoted "$@" keeps an argument with spaces whole, and the single >
    // leaves only the latest run in the file.
    return "printf '%s\\n' \"$@\" > \"" + argumentsFile() + "\"\n";
  }
  std::vector<std::string> bridgeArguments() const {
    std::vector<std::string> lines;
    std::istringstream text(readText(argumentsFile()));
    for (std::string line; std::getline(text, line);)
      lines.push_back(line);
    return lines;
  }
  // Writes a real file for the version, so a script can edit it and a test can read it back.
  // Without a master the path is left empty, which should cost the bridge its name pair.
  void selectVersion(bool withMaster) {
    const std::string editable = (dir_.path() / "Harbour (edit).tiff").string();
    std::ofstream(editable) << "pixels";
    host_.editManager().versions.push_back(
        {"V1", editable, withMaster ? "/Volumes/Photos/Masters/Harbour.NEF" : ""});
    host_.editManager().selected = {"V1"};
  }
  // A signal as any program on the bus may send it: without a token, or with `token`.
  static void sendBusSignal(const char* name, std::optional<std::string> token = std::nullopt) {
    QDBusMessage signal =
        QDBusMessage::createSignal(pluginmodebus::kPath, pluginmodebus::kInterface, name);
    // No token means a signal without arguments, which differs from an empty token: that one is
    // sent as an empty string.
    if (token) signal << QString::fromStdString(*token);
    QDBusConnection::sessionBus().send(signal);
  }
  std::string tokenFile() const { return (dir_.path() / "token").string(); }
  // The bridge stand-in notes the token the program it starts would be given.
  std::string recordToken() const {
    // Written under another name and then moved, so once the token file exists it is complete. The
    // waiting test looks only for its existence.
    return "printf '%s' \"$" + std::string(pluginmodebus::kSessionTokenVariable) + "\" > \"" +
           tokenFile() + ".part\" && mv \"" + tokenFile() + ".part\" \"" + tokenFile() + "\"\n";
  }

  // Declared before the host and so destroyed after it: the directory is still there while the
  // host shuts down.
  testsupport::TempDir dir_;
  FakeApertureHost host_;
};

// Supplies an application that exists, so the outcome rests on the bridge script alone. The
// bridges in these tests never start it; they only receive its path.
class AperturePluginWithApplication : public AperturePluginTest {
protected:
  AperturePluginWithApplication() {
    writeScript(dir_.path() / "app", "exit 112\n");
    setenv("LUMISCOPE_APPLICATION", (dir_.path() / "app").c_str(), 1);
  }
  ~AperturePluginWithApplication() override { unsetenv("LUMISCOPE_APPLICATION"); }
};

TEST_F(AperturePluginWithApplication, TheBridgesApplyLineEndsTheEditOnce) {
  installPlugin(recordArguments() + "echo Apply\nsleep 1\n");
  selectVersion(true);
  EXPECT_EQ(host_.runEditSession(10), Outcome::Ended);
  sendBusSignal(pluginmodebus::kTerminationCancel);
  FakeApertureHost::spinFor(0.3);
  EXPECT_EQ(host_.editManager().ended, 1);
  EXPECT_EQ(host_.editManager().cancelled, 0);
  const std::vector<std::string> arguments = bridgeArguments();
  // The path with a space and parentheses has to arrive as one argument. The original name is the
  // last part of the master's path: /Volumes/Photos/Masters/Harbour.NEF gives Harbour.NEF.
  const std::vector<std::string> expected{(dir_.path() / "Harbour (edit).tiff").string(),
                                          "-QVPluginOriginalImageName",
                                          "Harbour.NEF",
                                          "-QVAperturePluginOwner",
                                          "-QVPluginMode",
                                          (dir_.path() / "app").string()};
  EXPECT_EQ(arguments, expected);
}

TEST_F(AperturePluginWithApplication, TheApplicationsSignalComesFirstAndTheLateLineIsIgnored) {
  // The one-second sleep holds the bridge's line back until the signals are through; the 1.5
  // second wait at the end outlasts it.
  installPlugin(recordToken() + "sleep 1\necho Cancel\n");
  selectVersion(false);
  host_.plugin()->beginEditSession();
  ASSERT_TRUE(FakeApertureHost::spinUntil([&] { return fs::exists(tokenFile()); }, 10));
  const std::string token = readText(tokenFile());
  ASSERT_EQ(token.size(), 32u);
  // Another program's end (a second session's, a leftover one's, anyone's) is not this edit's.
  sendBusSignal(pluginmodebus::kTerminationOK);
  // As long as the real token, so a check of the length alone would let it pass. If it were
  // obeyed, `cancelled` would show it.
  sendBusSignal(pluginmodebus::kTerminationCancel, std::string(32, '0'));
  sendBusSignal(pluginmodebus::kTerminationOK, "");
  sendBusSignal(pluginmodebus::kTerminationOK, token);
  ASSERT_TRUE(FakeApertureHost::spinUntil([&] { return host_.editManager().ended == 1; }, 10));
  EXPECT_EQ(host_.editManager().cancelled, 0);
  FakeApertureHost::spinFor(1.5); // the bridge's late "Cancel" changes nothing
  EXPECT_EQ(host_.editManager().ended, 1);
  EXPECT_EQ(host_.editManager().cancelled, 0);
}

// Deleted while the program runs (the host quits), the plug-in tells that program, which
// then ends rather than running on alone.
TEST_F(AperturePluginTest, AHostThatLetsGoMidEditTellsTheProgramThroughTheBridge) {
  std::string error;
  // Loaded from where it was built and not through installPlugin(), so the real bridge beside it
  // starts the application.
  ASSERT_TRUE(host_.load(LUMI_APERTURE_PLUGIN, &error)) << error;
  ASSERT_TRUE(host_.createPlugin());
  selectVersion(false);
  const fs::path started = dir_.path() / "started";
  const fs::path told = dir_.path() / "told";
  // The trap is set before `started` appears, so the hang-up cannot come too early. The naps are
  // short because a shell runs a trap only after its current command returns.
  writeScript(dir_.path() / "app", "trap 'touch \"" + told.string() +
                                       "\"; exit 112' HUP\n"
                                       "touch \"" +
                                       started.string() +
                                       "\"\n"
                                       "while :; do sleep 0.1; done\n");
  setenv("LUMISCOPE_APPLICATION", (dir_.path() / "app").c_str(), 1);
  host_.plugin()->beginEditSession();
  ASSERT_TRUE(FakeApertureHost::spinUntil([&] { return fs::exists(started); }, 10));
  host_.deletePlugin();
  EXPECT_TRUE(FakeApertureHost::spinUntil([&] { return fs::exists(told); }, 10));
  // A sum of zero means neither counter moved: a host that let go gets no verdict.
  EXPECT_EQ(host_.editManager().ended + host_.editManager().cancelled, 0);
  unsetenv("LUMISCOPE_APPLICATION");
}

TEST_F(AperturePluginWithApplication, AnythingButApplyAloneOnItsLineCancels) {
  // In turn: a line that reads "Apply" plus a carriage return, no line at all, and a longer word
  // beginning with Apply.
  for (const char* answer : {"printf 'Apply\\r\\n'\n", "exit 0\n", "echo Applied\n"}) {
    SCOPED_TRACE(answer);
    // A new host in the same storage gives each round fresh counters and versions. The old one
    // goes first, before installPlugin() overwrites the library file it loaded.
    host_.~FakeApertureHost();
    new (&host_) FakeApertureHost();
    installPlugin(answer);
    selectVersion(false);
    EXPECT_EQ(host_.runEditSession(10), Outcome::Cancelled);
  }
}

TEST_F(AperturePluginWithApplication, WhatTheBridgeIsGivenFollowsTheSelection) {
  installPlugin(recordArguments() + "echo Cancel\n");
  // Nothing is selected yet, so there is neither a picture path nor a name pair, just the three
  // fixed arguments.
  EXPECT_EQ(host_.runEditSession(10), Outcome::Cancelled);
  EXPECT_EQ(bridgeArguments(), (std::vector<std::string>{"-QVAperturePluginOwner", "-QVPluginMode",
                                                         (dir_.path() / "app").string()}));
  selectVersion(false);
  EXPECT_EQ(host_.runEditSession(10), Outcome::Cancelled);
  EXPECT_EQ(bridgeArguments().size(), 4u) << "no referenced master, no name pair";
}

TEST_F(AperturePluginTest, AMissingApplicationOrBridgeCancelsTheEdit) {
  setenv("LUMISCOPE_APPLICATION", (dir_.path() / "not-installed").c_str(), 1);
  // This bridge would say Apply, so a cancel can only come from the missing application.
  installPlugin("echo Apply\n");
  EXPECT_EQ(host_.runEditSession(5), Outcome::Cancelled);
  unsetenv("LUMISCOPE_APPLICATION");

  writeScript(dir_.path() / "app", "exit 112\n");
  setenv("LUMISCOPE_APPLICATION", (dir_.path() / "app").c_str(), 1);
  // The reverse case, with the same plug-in still in use: the application exists now and the
  // bridge is gone.
  fs::remove(bundle() / "QVLauncherBridge");
  EXPECT_EQ(host_.runEditSession(5), Outcome::Cancelled);
  unsetenv("LUMISCOPE_APPLICATION");
}

TEST_F(AperturePluginTest, NoEditManagerNoPlugin) {
  std::string error;
  ASSERT_TRUE(host_.load(LUMI_APERTURE_PLUGIN, &error)) << error;
  host_.setOffersEditManager(false);
  EXPECT_FALSE(host_.createPlugin());
}

// The real bridge beside the real plug-in, with an application stand-in that edits the
// file in place or leaves it.
TEST_F(AperturePluginTest, TheRealBridgeSaysApplyOnlyWhenTheFileChanged) {
  std::string error;
  ASSERT_TRUE(host_.load(LUMI_APERTURE_PLUGIN, &error)) << error;
  ASSERT_TRUE(host_.createPlugin());
  selectVersion(false);
  // Both scripts exit with 112, so only the file tells them apart. "pixels" and "edited" are both
  // six bytes long, so the size does not give the change away.
  writeScript(dir_.path() / "app", "printf edited > \"$1\"\nexit 112\n");
  setenv("LUMISCOPE_APPLICATION", (dir_.path() / "app").c_str(), 1);
  EXPECT_EQ(host_.runEditSession(10), Outcome::Ended);
  EXPECT_EQ(readText(host_.editManager().versions[0].editablePath), "edited");
  writeScript(dir_.path() / "app", "exit 112\n");
  // The file still reads "edited" from the first session. A cancel here shows that the comparison
  // is with the file as this session found it.
  EXPECT_EQ(host_.runEditSession(10), Outcome::Cancelled);
  unsetenv("LUMISCOPE_APPLICATION");
}

// The application prints while the user works (the levels panel's Auto reports its
// values): only the bridge's own verdict, once the application has ended, ends the edit.
TEST_F(AperturePluginTest, WhatTheApplicationPrintsNeverEndsTheEdit) {
  std::string error;
  ASSERT_TRUE(host_.load(LUMI_APERTURE_PLUGIN, &error)) << error;
  ASSERT_TRUE(host_.createPlugin());
  selectVersion(false);
  // The bare Apply is printed a second before the file changes. Had it ended the edit, the file
  // would still read "pixels" below.
  writeScript(dir_.path() / "app", "echo 'Auto adjust: black 3, white 250'\n"
                                   "echo Apply\n"
                                   "sleep 1\n"
                                   "printf edited > \"$1\"\nexit 112\n");
  setenv("LUMISCOPE_APPLICATION", (dir_.path() / "app").c_str(), 1);
  EXPECT_EQ(host_.runEditSession(10), Outcome::Ended);
  EXPECT_EQ(host_.editManager().cancelled, 0);
  EXPECT_EQ(readText(host_.editManager().versions[0].editablePath), "edited");
  unsetenv("LUMISCOPE_APPLICATION");
}

TEST_F(AperturePluginWithApplication, ASecondBeginWhileEditingStartsNoSecondProgram) {
  // The .starts file is appended to, unlike the arguments file, so it gains one line for each
  // launch of the bridge.
  installPlugin(recordArguments() + "echo started >> \"" + argumentsFile() +
                ".starts\"\nsleep 1\necho Apply\n");
  host_.plugin()->beginEditSession();
  EXPECT_EQ(host_.runEditSession(10), Outcome::Ended);
  // Longer than the bridge's sleep, so a second bridge would have had time to answer and raise
  // `ended` to 2.
  FakeApertureHost::spinFor(1.5);
  EXPECT_EQ(readText(argumentsFile() + ".starts"), "started\n");
  EXPECT_EQ(host_.editManager().ended, 1);
  // Once the edit is over, the next one starts again.
  EXPECT_EQ(host_.runEditSession(10), Outcome::Ended);
  EXPECT_EQ(readText(argumentsFile() + ".starts"), "started\nstarted\n");
}

} // namespace
