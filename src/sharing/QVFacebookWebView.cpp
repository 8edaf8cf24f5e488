/*
 * Picks the browser for the sign-in page: a test factory, kept in one function-local static, wins
 * while set; an empty one restores the web engine's view.
 */
#include "sharing/QVFacebookWebView.h"

#include "sharing/QVWebEngineFacebookWebView.h"

namespace sharing {

namespace {

QVFacebookWebView::Factory& testingFactory() {
  static QVFacebookWebView::Factory factory;
  return factory;
}

} // namespace

std::unique_ptr<QVFacebookWebView> QVFacebookWebView::create() {
  if (testingFactory()) return testingFactory()();
  return makeWebEngineFacebookWebView();
}

void QVFacebookWebView::setFactoryForTesting(Factory factory) {
  testingFactory() = std::move(factory);
}

} // namespace sharing
