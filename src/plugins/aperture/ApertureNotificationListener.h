#pragma once

#include <QObject>

#include <functional>
#include <string>

namespace aperture {

// Listens on the session bus for the application's "app_termination_ok" and
// "app_termination_cancel" signals while registered; only those that carry the token of
// the session it listens for count.
class ApertureNotificationListener : public QObject {
  Q_OBJECT
public:
  ApertureNotificationListener(std::function<void()> onOK, std::function<void()> onCancel);
  ~ApertureNotificationListener() override;

  void registerForNotifications(std::string token);
  void removeFromNotifications();

private slots:
  void terminationOK(const QString& token);
  void terminationCancel(const QString& token);

private:
  std::function<void()> onOK_;
  std::function<void()> onCancel_;
  bool registered_ = false;
  QString token_;
};

} // namespace aperture
