#include "web/ServiceEndpoints.h"

#include <QApplication>

#include <cstdlib>

// Widget tests need a QApplication rather than the QCoreApplication the shared main makes.
// No sharing test may reach a real service: unless a test points a service at its own fake,
// every address is a closed loopback port.
QCoreApplication* lumiCreateApplication(int& argc, char** argv) {
  for (int name = 0; name < web::ServiceEndpoints::PresetFtpRoot; ++name)
    setenv(web::ServiceEndpoints::environmentVariable(web::ServiceEndpoints::Name(name)).c_str(),
           "http://127.0.0.1:9/", 1);
  return new QApplication(argc, argv);
}
