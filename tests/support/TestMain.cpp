#include "support/FreshStatePerTest.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

// A test executable that needs widgets defines this (returning a QApplication);
// the others get a QCoreApplication.
QCoreApplication* lumiCreateApplication(int& argc, char** argv) __attribute__((weak));

namespace {

// Every per-user folder of this process lies in `root`: home, settings, data, caches, state
// and the runtime folder (sockets, hand-offs to other applications), so tests neither touch
// the developer's own nor meet what another test process or an earlier run left behind.
bool isolateUserFolders(const QByteArray& root) {
  const QByteArray runtime = root + "/runtime";
  // The runtime folder must be private, or the program refuses it.
  if (mkdir(runtime.constData(), 0700) != 0) return false;
  setenv("HOME", (root + "/home").constData(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
  setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
  setenv("XDG_STATE_HOME", (root + "/state").constData(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
  return true;
}

} // namespace

// Every test executable runs with a Qt application object (the main loop that
// MainThread hands work to), with its per-user folders in a throw-away folder removed when
// it ends, and with each test starting from the state the first one found.
int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!home.isValid() || !isolateUserFolders(home.path().toUtf8())) {
    std::fprintf(stderr, "cannot make the tests' own user folders in %s\n",
                 home.path().toUtf8().constData());
    return 1;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("LUMI_SOURCE_DIR", LUMI_SOURCE_DIR, 0);
  setenv("LUMI_BINARY_DIR", LUMI_BINARY_DIR, 0);
  setenv("LUMI_RESOURCE_DIR", LUMI_RESOURCE_DIR, 0);
  std::unique_ptr<QCoreApplication> app(lumiCreateApplication ? lumiCreateApplication(argc, argv)
                                                              : new QCoreApplication(argc, argv));
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new testsupport::FreshStatePerTest);
  return RUN_ALL_TESTS();
}
