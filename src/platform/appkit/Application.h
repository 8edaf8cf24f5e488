#pragma once

#include <QPointer>

#include <vector>

class QEventLoop;

namespace appkit {

class Window;

// Application-wide services: modal runs. A modal run shows its window application-modal
// and runs a nested event loop (MainThread calls keep running) until stopModal,
// stopModalWithCode or abortModal; runs nest, and stopping ends the innermost. The window
// stays on screen afterwards: callers order it out. Main thread only.
class Application {
public:
  static constexpr int ModalResponseStop = -1000;
  static constexpr int ModalResponseAbort = -1001;
  static constexpr int ModalResponseContinue = -1002;

  static Application& sharedApplication();

  int runModalForWindow(Window& window);
  void stopModal();
  void stopModalWithCode(int code);
  void abortModal();
  Window* modalWindow() const;
  bool isRunningModal() const { return !sessions_.empty(); }

private:
  struct Session {
    QPointer<Window> window;
    QEventLoop* loop = nullptr;
    int code = ModalResponseStop;
    bool stopped = false;
  };

  Application() = default;

  std::vector<Session*> sessions_;
};

} // namespace appkit
