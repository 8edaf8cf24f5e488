/*
 * Runs modal windows in nested event loops, with a stack of sessions whose last entry is the
 * innermost run. Stopping marks that session and exits its loop, after which the blocked call
 * restores the window's modality and returns the code.
 */
#include "platform/appkit/Application.h"

#include "platform/appkit/Window.h"

#include <QEventLoop>

#include <algorithm>

namespace appkit {
namespace {

void setModality(Window& window, Qt::WindowModality modality) {
  if (window.windowModality() == modality) return;
  // Qt applies a new modality only when the window is shown again.
  const bool visible = window.isVisible();
  if (visible) window.hide();
  window.setWindowModality(modality);
  if (visible) window.show();
}

} // namespace

Application& Application::sharedApplication() {
  static Application application;
  return application;
}

int Application::runModalForWindow(Window& window) {
  Session session;
  session.window = &window;
  QEventLoop loop;
  session.loop = &loop;
  // The session lives on this call's stack frame, so its pointer must be taken out of the list
  // before returning.
  sessions_.push_back(&session);

  const Qt::WindowModality previous = window.windowModality();
  setModality(window, Qt::ApplicationModal);
  window.makeKeyAndOrderFront();
  // Showing the window can already have led to a stop, and an exit requested before `exec` would
  // be lost.
  if (!session.stopped) loop.exec();

  sessions_.erase(std::find(sessions_.begin(), sessions_.end(), &session));
  // The window may have been destroyed during the loop, which clears the QPointer.
  if (session.window) setModality(*session.window, previous);
  return session.code;
}

void Application::stopModalWithCode(int code) {
  if (sessions_.empty()) return;
  Session* session = sessions_.back();
  // The first stop wins; its code stays while the loop unwinds.
  if (session->stopped) return;
  session->stopped = true;
  session->code = code;
  session->loop->exit(0);
}

void Application::stopModal() {
  stopModalWithCode(ModalResponseStop);
}

void Application::abortModal() {
  stopModalWithCode(ModalResponseAbort);
}

Window* Application::modalWindow() const {
  return sessions_.empty() ? nullptr : sessions_.back()->window.data();
}

} // namespace appkit
