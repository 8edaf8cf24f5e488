#pragma once

#include <QNetworkProxy>
#include <QUrl>

#include <optional>

namespace web {

// The proxy a request takes, from the environment: https_proxy (or HTTPS_PROXY) for https
// URLs, http_proxy for http URLs (the upper-case form is left alone there: a web server
// may set it from a request header), all_proxy (or ALL_PROXY) for either, and no_proxy
// (or NO_PROXY) for hosts that go direct. HTTP and SOCKS5 proxies are used; a proxy URL's
// user and password are its credentials. No auto-configuration scripts.
class HttpProxySettings {
public:
  // Nothing means a direct connection.
  static std::optional<QNetworkProxy> proxyForUrl(const QUrl& url);

  // A proxy URL as the variables hold it ("http://user:pw@host:port", "host:port").
  static std::optional<QNetworkProxy> parseProxy(const QByteArray& text);
  // Whether a no_proxy list ("*", "example.com", ".example.com", "127.0.0.1") exempts the host.
  static bool isExempt(const QByteArray& noProxy, const QString& host);
};

} // namespace web
