#pragma once

#include "app/QVExportSavePanel.h"
#include "app/SavePanelFileDialog.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace app {

// The Save As panel: a file dialog (never the desktop's native one, so that it also runs
// without a display) shown as a sheet on a window, with the export options view below
// the file browser. The file name's extension follows the allowed type, unless the name
// typed ends in the extension of another type the panel may write: then that type is the
// one written. Replacing any file is asked about first.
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
  // Types a typed extension may choose instead of the allowed one.
  void setOtherWritableTypes(std::vector<std::string> types) { otherTypes_ = std::move(types); }

  // Shows the panel modal to its window; `completion` runs once, when it ends.
  void beginSheet(Completion completion);
  QFileDialog* dialog() const { return dialog_; }
  appkit::View* accessoryView() const { return accessory_; }
  const std::vector<std::string>& allowedFileTypes() const { return allowedTypes_; }

  // The type identifier of a file name's image extension; empty for none.
  static std::string typeForPath(const std::string& path);
  // The extensions of a type identifier, preferred first; empty for an unknown type.
  static std::vector<std::string> extensionsForType(const std::string& type);
  // `path` with an extension of `type`: a wrong image extension is replaced, any other
  // name gets the preferred extension added.
  static std::string pathWithExtensionForType(const std::string& path, const std::string& type);

private:
  // The file the typed name stands for: its extension settled by the type.
  std::string pathForChosenFile(const std::string& typed) const;
  void settleChosenFile(const std::string& typed);
  void chooseFile(const std::string& path);
  void finish(std::optional<std::string> path);

  QPointer<SavePanelFileDialog> dialog_;
  QPointer<appkit::View> accessory_;
  std::vector<std::string> allowedTypes_;
  std::vector<std::string> otherTypes_;
  Completion completion_;
};

} // namespace app
