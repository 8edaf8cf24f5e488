#pragma once

#include "sharing/QVFacebookWebView.h"

#include <QLabel>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <vector>

namespace sharingtest {

// A browser that loads nothing: it records what it was asked to load and lets a test play
// the sign-in page's navigations. Every test of the sharing layer uses it, so no test needs
// the web engine.
class FakeFacebookWebView : public sharing::QVFacebookWebView {
public:
  FakeFacebookWebView() : page_(new QLabel("Facebook sign-in page")) {
    page_->setAlignment(Qt::AlignCenter);
    page_->setStyleSheet("background: #f0f2f5; color: #1c1e21; font: 18px 'Helvetica';");
    current() = this;
  }
  ~FakeFacebookWebView() override {
    if (current() == this) current() = nullptr;
    delete page_.data(); // unless it went with the panel's view
  }

  QWidget* widget() override { return page_.data(); }
  void loadURL(const QUrl& url) override {
    loads.push_back(url);
    loadFinished(true);
  }
  void clearCookies() override { ++cookieClears; }

  // A navigation of the page (a redirect when `redirect`); true when the page went there.
  bool navigate(const QUrl& url, bool redirect = true) {
    const bool allowed = shouldNavigate(url, redirect);
    if (allowed) loadURL(url);
    return allowed;
  }

  // The most recently made browser.
  static FakeFacebookWebView*& current() {
    static FakeFacebookWebView* view = nullptr;
    return view;
  }

  std::vector<QUrl> loads;
  int cookieClears = 0;

private:
  QPointer<QLabel> page_;
};

} // namespace sharingtest
