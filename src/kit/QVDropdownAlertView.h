#pragma once

#include <QWidget>

#include <string>

namespace kit {

// The service framework's short notice: a dark band with one line of text that drops from
// the top edge of the active window and goes away by itself after a few seconds.
class QVDropdownAlertView : public QWidget {
public:
  static constexpr int kShowMilliseconds = 3500;

  QVDropdownAlertView(QWidget* host, const std::string& message);

  const std::string& message() const { return message_; }
  // Shows a notice over the active window (or the first visible top-level window).
  static QVDropdownAlertView* showInActiveWindow(const std::string& message);
  // Makes the service framework show its notices this way and ask this screen's height.
  static void installAsServicePresenter();
  // The notice on screen now, if any.
  static QVDropdownAlertView* current();

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  std::string message_;
};

} // namespace kit
