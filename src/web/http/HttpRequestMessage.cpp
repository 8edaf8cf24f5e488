/*
 * Builds the bytes of a request head from a method, a URL and a set of header fields. create and
 * setHeader turn away input that would break the head's line structure, because the serializers
 * join the stored text without escaping it. serializedHead writes the request itself, for a server
 * or a plain proxy, and connectHead writes the separate request that opens a tunnel.
 */
#include "web/http/HttpRequestMessage.h"

namespace web {

// Takes its arguments unchecked; create is the way in for input that has not been validated.
HttpRequestMessage::HttpRequestMessage(std::string method, QUrl url, bool httpVersionOne)
    : method_(std::move(method)), url_(std::move(url)), httpVersionOne_(httpVersionOne) {}

std::optional<HttpRequestMessage> HttpRequestMessage::create(const std::string& method,
                                                             const QUrl& url, bool httpVersionOne) {
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.isRelative() || (scheme != "http" && scheme != "https") ||
      url.host().isEmpty() || !HttpHeaderFields::isToken(method))
    return std::nullopt;
  return HttpRequestMessage(method, url, httpVersionOne);
}

int HttpRequestMessage::effectivePort(const QUrl& url) {
  return url.port(url.scheme().toLower() == "https" ? 443 : 80);
}

bool HttpRequestMessage::setHeader(const std::string& name, const std::string& value) {
  // A line break inside a name or value would start a header of its own on the wire.
  if (!HttpHeaderFields::isToken(name) || !HttpHeaderFields::isSafeFieldValue(value)) return false;
  headers_[name] = value;
  return true;
}

void HttpRequestMessage::removeHeader(const std::string& name) {
  headers_.erase(name);
}

std::optional<std::string> HttpRequestMessage::header(const std::string& name) const {
  auto it = headers_.find(name);
  if (it == headers_.end()) return std::nullopt;
  return it->second;
}

std::string HttpRequestMessage::originForm() const {
  QByteArray target = url_.path(QUrl::FullyEncoded).toUtf8();
  if (target.isEmpty()) target = "/";
  if (url_.hasQuery()) target += "?" + url_.query(QUrl::FullyEncoded).toUtf8();
  return target.toStdString();
}

std::string HttpRequestMessage::hostHeader() const {
  QString host = url_.host(QUrl::FullyEncoded);
  // An IPv6 address goes in brackets, so that its colons are not taken for the one before the
  // port.
  if (host.contains(':')) host = "[" + host + "]";
  // The port appears just when the URL spells one out, unlike in authority, which fills in 80 or
  // 443.
  if (url_.port() != -1) host += ":" + QString::number(url_.port());
  return host.toStdString();
}

std::string HttpRequestMessage::authority() const {
  QString host = url_.host(QUrl::FullyEncoded);
  if (host.contains(':')) host = "[" + host + "]";
  return (host + ":" + QString::number(effectivePort(url_))).toStdString();
}

QByteArray HttpRequestMessage::serializedHead(bool absoluteForm) const {
  std::string target;
  if (absoluteForm) {
    // The user and password must not show in the request line, and a fragment is not sent to
    // servers.
    QUrl withoutSecrets = url_.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    target = withoutSecrets.toString(QUrl::FullyEncoded).toStdString();
    if (withoutSecrets.path().isEmpty()) target += "/";
  } else {
    target = originForm();
  }
  std::string head = method_ + " " + target + (httpVersionOne_ ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
  if (!headers_.count("Host")) head += "Host: " + hostHeader() + "\r\n";
  for (const auto& [name, value] : headers_) {
    // The proxy's credentials must not reach the origin server.
    if (!absoluteForm && HttpHeaderFields::equalNames(name, "Proxy-Authorization")) continue;
    head += name + ": " + value + "\r\n";
  }
  head += "\r\n";
  return QByteArray::fromStdString(head);
}

// Apart from Host and the proxy's credentials, the request's own headers stay out of this, since
// the proxy can read it.
QByteArray HttpRequestMessage::connectHead() const {
  std::string head = "CONNECT " + authority() + " HTTP/1.1\r\nHost: " + authority() + "\r\n";
  if (auto proxyAuth = header("Proxy-Authorization"))
    head += "Proxy-Authorization: " + *proxyAuth + "\r\n";
  head += "\r\n";
  return QByteArray::fromStdString(head);
}

} // namespace web
