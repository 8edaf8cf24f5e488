/*
 * Turns environment variables into a proxy for one URL, where an empty result means a direct
 * connection. proxyForUrl takes the first variable with text in it for the URL's scheme, lets the
 * exemption list overrule it, then has parseProxy read the text. The variables are read again on
 * each call, so nothing is cached here.
 */
#include "web/http/HttpProxySettings.h"

#include <QtGlobal>

#include <cstdio>

namespace web {

namespace {

QByteArray firstSet(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    // A variable holding just blanks counts as unset, so the next name gets its turn.
    QByteArray value = qgetenv(name).trimmed();
    if (!value.isEmpty()) return value;
  }
  return {};
}

} // namespace

std::optional<QNetworkProxy> HttpProxySettings::parseProxy(const QByteArray& text) {
  QByteArray withScheme = text.contains("://") ? text : "http://" + text;
  QUrl url(QString::fromUtf8(withScheme));
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  QNetworkProxy::ProxyType type = QNetworkProxy::HttpProxy;
  if (scheme == "socks5" || scheme == "socks5h" || scheme == "socks") {
    type = QNetworkProxy::Socks5Proxy;
  } else if (scheme != "http") {
    std::fprintf(stderr, "proxy: only HTTP and SOCKS5 proxies are supported; going direct\n");
    return std::nullopt;
  }
  // Without a port in the text, 1080 is used for either type.
  QNetworkProxy proxy(type, url.host(), quint16(url.port(1080)));
  proxy.setUser(url.userName(QUrl::FullyDecoded));
  proxy.setPassword(url.password(QUrl::FullyDecoded));
  return proxy;
}

bool HttpProxySettings::isExempt(const QByteArray& noProxy, const QString& host) {
  const QString lowerHost = host.toLower();
  for (const QByteArray& raw : noProxy.split(',')) {
    QString entry = QString::fromUtf8(raw.trimmed()).toLower();
    if (entry.isEmpty()) continue;
    if (entry == "*") return true;
    if (!entry.startsWith('[')) {
      // A single colon marks a port, which is dropped: "example.com:8080" becomes "example.com",
      // while "::1" stays whole.
      const int colon = entry.lastIndexOf(':');
      if (colon > 0 && entry.count(':') == 1) entry.truncate(colon);
    }
    if (entry.startsWith('.')) entry.remove(0, 1);
    if (lowerHost == entry || lowerHost.endsWith("." + entry)) return true;
  }
  return false;
}

std::optional<QNetworkProxy> HttpProxySettings::proxyForUrl(const QUrl& url) {
  const bool https = url.scheme().toLower() == "https";
  QByteArray text = https ? firstSet({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
                          : firstSet({"http_proxy", "all_proxy", "ALL_PROXY"});
  if (text.isEmpty()) return std::nullopt;
  if (isExempt(firstSet({"no_proxy", "NO_PROXY"}), url.host())) return std::nullopt;
  return parseProxy(text);
}

} // namespace web
