/*
 * Builds a small window with the bundle's name, the version text and a flat button that looks like
 * a link. Each call makes a new window, shows it without blocking and returns it, while a click on
 * the button is passed to the caller's function.
 */
#include "app/QVSAboutWindow.h"

#include "platform/foundation/Bundle.h"
#include "platform/services/QVSLocalization.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

namespace app {

namespace {

QString text(const std::string& key) {
  return QString::fromStdString(services::QVSLocalization::localizedStringForKey(key));
}

} // namespace

// Without a version entry in the bundle the number falls back to "1.0", giving "Version 1.0" in an
// untranslated interface.
std::string QVSAboutWindow::versionText() {
  auto version =
      foundation::Bundle::mainBundle().objectForInfoDictionaryKey("CFBundleShortVersionString");
  return services::QVSLocalization::localizedStringForKey("Version") + " " +
         version.value_or("1.0");
}

QDialog* QVSAboutWindow::showInWindow(QWidget* parent, std::function<void()> showAcknowledgements) {
  auto* window = new QDialog(parent);
  window->setObjectName("QVSAboutWindow");
  // Closing the window deletes it, so a caller that keeps the returned pointer must not use it
  // after that.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(text("About") + " " +
                         QString::fromStdString(foundation::Bundle::mainBundle().name()));
  auto* layout = new QVBoxLayout(window);
  auto* name = new QLabel(QString::fromStdString(foundation::Bundle::mainBundle().name()));
  QFont font = name->font();
  font.setPointSize(font.pointSize() + 6);
  font.setBold(true);
  name->setFont(font);
  name->setAlignment(Qt::AlignCenter);
  layout->addWidget(name);
  auto* version = new QLabel(QString::fromStdString(versionText()));
  version->setObjectName("version");
  version->setAlignment(Qt::AlignCenter);
  layout->addWidget(version);
  auto* acknowledgements = new QPushButton(text("Acknowledgements"));
  acknowledgements->setObjectName("acknowledgements");
  acknowledgements->setFlat(true);
  acknowledgements->setCursor(Qt::PointingHandCursor);
  acknowledgements->setStyleSheet(
      "color: palette(link); text-decoration: underline; border: none;");
  window->setMinimumWidth(280);
  // The window is the connection's context, so the connection ends with it. An empty function is
  // allowed and makes a click do nothing.
  QObject::connect(acknowledgements, &QPushButton::clicked, window,
                   [show = std::move(showAcknowledgements)] {
                     if (show) show();
                   });
  layout->addWidget(acknowledgements, 0, Qt::AlignCenter);
  window->show();
  return window;
}

} // namespace app
