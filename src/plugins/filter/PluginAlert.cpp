#include "plugins/filter/PluginAlert.h"

#include "plugins/filter/PluginGlobals.h"

#include <QApplication>
#include <QMessageBox>

namespace quorvel {

bool ShowPluginAlert(const std::string& message, bool mayShowDialog) {
  logLine("%s", message.c_str());
  // An action played without dialogs has nobody to close the alert.
  if (!mayShowDialog || !qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  QMessageBox alert(QMessageBox::Information, "Error", QString::fromStdString(message));
  alert.addButton("OK", QMessageBox::AcceptRole);
  alert.exec();
  return true;
}

} // namespace quorvel
