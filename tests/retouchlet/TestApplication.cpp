#include <QApplication>

// The editor's views need a QApplication rather than the QCoreApplication the shared main
// makes.
QCoreApplication* lumiCreateApplication(int& argc, char** argv) {
  return new QApplication(argc, argv);
}
