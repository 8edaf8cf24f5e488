#include "platform/services/QVSPluginModeManager.h"
#include "support/FreshStatePerTest.h"

#include <QApplication>

// Widget tests need a QApplication rather than the QCoreApplication the shared main makes.
// A test that ends a plug-in session leaves its outcome in the process-wide session, where
// the next test's session would find it already ended: each test starts with none.
QCoreApplication* lumiCreateApplication(int& argc, char** argv) {
  testsupport::FreshStatePerTest::addReset(
      [] { services::QVSPluginModeManager::sharedManager().resetForTesting(); });
  return new QApplication(argc, argv);
}
