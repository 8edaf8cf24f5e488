#pragma once

#include <QDialog>

namespace quorvel {

// The modal window shown while the application edits the image. It stays until the
// application ends: Escape and the close button would hide it while the host still waits.
class WaitingWindow : public QDialog {
public:
  using QDialog::QDialog;

  void reject() override {}

protected:
  void closeEvent(QCloseEvent* event) override;
};

} // namespace quorvel
