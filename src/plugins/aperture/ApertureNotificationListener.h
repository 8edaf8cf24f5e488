#pragma once

#include <QObject>

#include <functional>

namespace aperture {

// Listens on the session bus for the application's "app_termination_ok" and
// "app_termination_cancel" signals while registered.
class ApertureNotificationListener : public QObject {
  Q_OBJECT
public:
  ApertureNotificationListener(std::function<void()> onOK, std::function<void()> onCancel);
  ~ApertureNotificationListener() override;

  void registerForNotifications();
  void removeFromNotifications();

private slots:
  void terminationOK();
  void terminationCancel();

private:
  std::function<void()> onOK_;
  std::function<void()> onCancel_;
  bool registered_ = false;
};

} // namespace aperture
