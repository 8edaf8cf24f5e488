#include <QCoreApplication>

#include <cstdlib>

// Tokens stored by the tests stay in the test's own folder, never in the desktop's secret
// store.
QCoreApplication* lumiCreateApplication(int& argc, char** argv) {
  setenv("LUMI_SECRET_STORE", "file", 1);
  return new QCoreApplication(argc, argv);
}
