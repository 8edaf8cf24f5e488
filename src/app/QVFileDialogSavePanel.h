#pragma once

#include "app/QVExportSavePanel.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;
class QWidget;

namespace app {

// The Save As panel: a file dialog (never the desktop's native one, so that it also runs
// without a display) shown as a sheet on a window, with the export options view below
// the file browser. The file name's extension follows the allowed type.
class QVFileDialogSavePanel : public QVExportSavePanel {
public:
  // Answers the chosen path, or nothing when the user cancels.
  using Completion = std::function<void(std::optional<std::string> path)>;

  QVFileDialogSavePanel(QWidget* parent, const std::string& folder, const std::string& name);
  ~QVFileDialogSavePanel() override;
  QVFileDialogSavePanel(const QVFileDialogSavePanel&) = delete;
  QVFileDialogSavePanel& operator=(const QVFileDialogSavePanel&) = delete;

  void setAccessoryView(appkit::View* view) override;
  void setCanSelectHiddenExtension(bool canSelect) override;
  void setAllowedFileTypes(const std::vector<std::string>& types) override;

  // Shows the panel modal to its window; `completion` runs once, when it ends.
  void beginSheet(Completion completion);
  QFileDialog* dialog() const { return dialog_; }
  appkit::View* accessoryView() const { return accessory_; }
  const std::vector<std::string>& allowedFileTypes() const { return allowedTypes_; }

  // The extensions of a type identifier, preferred first; empty for an unknown type.
  static std::vector<std::string> extensionsForType(const std::string& type);
  // `path` with an extension of `type`: a wrong image extension is replaced, any other
  // name gets the preferred extension added.
  static std::string pathWithExtensionForType(const std::string& path, const std::string& type);

private:
  void finish(std::optional<std::string> path);

  QPointer<QFileDialog> dialog_;
  QPointer<appkit::View> accessory_;
  std::vector<std::string> allowedTypes_;
  Completion completion_;
};

} // namespace app
