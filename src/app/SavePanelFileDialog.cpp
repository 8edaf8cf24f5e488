/*
 * Passes a chosen file to acceptHandler_ and leaves the dialog open for acceptChosenFile() to
 * close.
 */
#include "app/SavePanelFileDialog.h"

#include <QFileInfo>

namespace app {

SavePanelFileDialog::SavePanelFileDialog(QWidget* parent, const QString& caption,
                                         const QString& folder)
    : QFileDialog(parent, caption, folder) {}

void SavePanelFileDialog::acceptChosenFile() {
  // Skips the override below, which would call the handler again.
  QDialog::accept();
}

void SavePanelFileDialog::accept() {
  const QStringList files = selectedFiles();
  // Without a handler, a selection or a plain file, Qt's usual handling applies.
  if (!acceptHandler_ || files.isEmpty() || QFileInfo(files.first()).isDir()) {
    QFileDialog::accept();
    return;
  }
  acceptHandler_(files.first());
}

} // namespace app
