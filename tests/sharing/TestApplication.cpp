#include "sharing/SharingSecretKeys.h"
#include "web/ServiceEndpoints.h"

#include <QApplication>

#include <cstdlib>

// Widget tests need a QApplication rather than the QCoreApplication the shared main makes.
// No sharing test may reach a real service: unless a test points a service at its own fake,
// every address is a closed loopback port. Secrets stay in the test's own folder, never in
// the desktop's secret store, and the panels' secret keys are registered as the program
// registers them.
QCoreApplication* lumiCreateApplication(int& argc, char** argv) {
  for (int name = 0; name < web::ServiceEndpoints::PresetFtpRoot; ++name)
    setenv(web::ServiceEndpoints::environmentVariable(web::ServiceEndpoints::Name(name)).c_str(),
           "http://127.0.0.1:9/", 1);
  setenv("LUMI_SECRET_STORE", "file", 1);
  // As in the program: the sign-in page's web engine shares the application's GL contexts.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  auto* application = new QApplication(argc, argv);
  sharing::SharingSecretKeys::install();
  return application;
}
