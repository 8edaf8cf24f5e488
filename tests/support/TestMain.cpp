#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// A test executable that needs widgets defines this (returning a QApplication);
// the others get a QCoreApplication.
QCoreApplication* lumiCreateApplication(int& argc, char** argv) __attribute__((weak));

// Every test executable runs with a Qt application object (the main loop that
// MainThread hands work to) and with user defaults and application support
// pointed at a throw-away folder, so tests never touch the developer's own.
int main(int argc, char** argv) {
  QTemporaryDir home;
  const QByteArray root = home.path().toUtf8();
  setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
  setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("LUMI_SOURCE_DIR", LUMI_SOURCE_DIR, 0);
  setenv("LUMI_BINARY_DIR", LUMI_BINARY_DIR, 0);
  setenv("LUMI_RESOURCE_DIR", LUMI_RESOURCE_DIR, 0);
  std::unique_ptr<QCoreApplication> app(lumiCreateApplication ? lumiCreateApplication(argc, argv)
                                                              : new QCoreApplication(argc, argv));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
