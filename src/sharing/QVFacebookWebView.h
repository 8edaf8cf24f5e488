#pragma once

#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

namespace sharing {

// The small piece of a web browser that the Facebook panel needs to show the service's
// sign-in page: load an address, ask the panel before each navigation of the page itself
// (links and redirects alike, so the panel can take the sign-in's answer and stop it from
// loading), tell it when a page finished, and forget the page's cookies at sign-out.
class QVFacebookWebView {
public:
  // Answers whether the navigation may go on.
  using NavigationHandler = std::function<bool(const QUrl& url, bool isRedirect)>;
  using LoadFinishedHandler = std::function<void(bool ok)>;
  using Factory = std::function<std::unique_ptr<QVFacebookWebView>()>;

  virtual ~QVFacebookWebView() = default;
  // The browser's widget; the panel places it in its view (which may delete it first).
  virtual QWidget* widget() = 0;
  virtual void loadURL(const QUrl& url) = 0;
  virtual void clearCookies() {}

  void setNavigationHandler(NavigationHandler handler) { navigationHandler_ = std::move(handler); }
  void setLoadFinishedHandler(LoadFinishedHandler handler) {
    loadFinishedHandler_ = std::move(handler);
  }

  // The web engine's view, or another browser a test puts in its place; nothing when this
  // build has no web engine or this process cannot start it.
  static std::unique_ptr<QVFacebookWebView> create();
  static void setFactoryForTesting(Factory factory);

protected:
  bool shouldNavigate(const QUrl& url, bool isRedirect) {
    return !navigationHandler_ || navigationHandler_(url, isRedirect);
  }
  void loadFinished(bool ok) {
    if (loadFinishedHandler_) loadFinishedHandler_(ok);
  }

private:
  NavigationHandler navigationHandler_;
  LoadFinishedHandler loadFinishedHandler_;
};

} // namespace sharing
