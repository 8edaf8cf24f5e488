#pragma once

#include <QFileDialog>

#include <functional>

namespace app {

// The Save As panel's file dialog. Its Save button hands the typed file to the owner
// instead of closing: the owner settles the final name (its extension follows the type)
// and asks about replacing that file, not the one typed. Folders are entered as usual.
class SavePanelFileDialog : public QFileDialog {
public:
  using AcceptHandler = std::function<void(const QString& typedFile)>;

  SavePanelFileDialog(QWidget* parent, const QString& caption, const QString& folder);

  void setAcceptHandler(AcceptHandler handler) { acceptHandler_ = std::move(handler); }
  // Closes the dialog as chosen, without asking anything more.
  void acceptChosenFile();
  void accept() override;

private:
  AcceptHandler acceptHandler_;
};

} // namespace app
