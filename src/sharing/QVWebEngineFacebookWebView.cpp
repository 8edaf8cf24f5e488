#include "sharing/QVWebEngineFacebookWebView.h"

#if LUMI_HAVE_WEBENGINE
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <QCoreApplication>
#include <QPointer>

#include <cstdio>
#include <mutex>
#include <unistd.h>
#endif

namespace sharing {

#if LUMI_HAVE_WEBENGINE

namespace {

// Asks the panel before each navigation of the main frame, redirects included.
class GuardedPage : public QWebEnginePage {
public:
  GuardedPage(QWebEngineProfile* profile, std::function<bool(const QUrl&, bool)> ask)
      : QWebEnginePage(profile), ask_(std::move(ask)) {}

protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    if (!isMainFrame) return true;
    return ask_(url, type == NavigationTypeRedirect);
  }

private:
  std::function<bool(const QUrl&, bool)> ask_;
};

class QVWebEngineFacebookWebView : public QVFacebookWebView {
public:
  QVWebEngineFacebookWebView() {
    profile_ = new QWebEngineProfile(); // no storage name: off the record
    view_ = new QWebEngineView();
    page_ = new GuardedPage(
        profile_, [this](const QUrl& url, bool redirect) { return shouldNavigate(url, redirect); });
    view_->setPage(page_);
    QObject::connect(view_.data(), &QWebEngineView::loadFinished,
                     [this](bool ok) { loadFinished(ok); });
  }
  ~QVWebEngineFacebookWebView() override {
    // The page lives within the profile's life: it goes first. The view may have gone with
    // the panel's view already.
    if (view_) view_->setPage(nullptr);
    delete page_;
    delete view_.data();
    delete profile_;
  }
  QWidget* widget() override { return view_.data(); }
  void loadURL(const QUrl& url) override { view_->load(url); }
  void clearCookies() override { profile_->cookieStore()->deleteAllCookies(); }

private:
  QWebEngineProfile* profile_ = nullptr;
  GuardedPage* page_ = nullptr;
  QPointer<QWebEngineView> view_;
};

// The engine's sandbox cannot run as root, and the engine then ends the whole process,
// unsaved work with it. Containers and sudo runs are root: there the sign-in page runs
// without the sandbox. Read when the engine starts, so it is set before the first view.
void runWithoutSandboxWhenRoot() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (geteuid() != 0) return;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    std::fprintf(stderr, "Lumiscope Pro: running as root, so the sign-in page's web engine "
                         "runs without its sandbox\n");
  });
}

} // namespace

std::unique_ptr<QVFacebookWebView> makeWebEngineFacebookWebView() {
  // The engine needs the GL contexts shared from before the application object was made;
  // without that (an editor hosted by a process that did not ask for it) the first view
  // takes the whole process down, the host and its unsaved work with it.
  if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts)) return nullptr;
  runWithoutSandboxWhenRoot();
  return std::make_unique<QVWebEngineFacebookWebView>();
}

#else

std::unique_ptr<QVFacebookWebView> makeWebEngineFacebookWebView() {
  return nullptr;
}

#endif

} // namespace sharing
