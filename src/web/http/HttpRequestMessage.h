#pragma once

#include "web/http/HttpHeaderFields.h"

#include <QByteArray>
#include <QUrl>

#include <optional>
#include <string>

namespace web {

// One request message as it goes on the wire: method, URL, version and header fields.
// The body travels beside it (ASIInputStream).
class HttpRequestMessage {
public:
  HttpRequestMessage(std::string method, QUrl url, bool httpVersionOne = false);

  // Nothing when the URL is not an absolute http or https URL with a host, or the method
  // is not a token.
  static std::optional<HttpRequestMessage> create(const std::string& method, const QUrl& url,
                                                  bool httpVersionOne = false);

  const std::string& method() const { return method_; }
  const QUrl& url() const { return url_; }
  bool isHead() const { return method_ == "HEAD"; }

  // Replaces the value; false (and nothing stored) for a name that is not a token or a
  // name or value that holds CR, LF or NUL.
  bool setHeader(const std::string& name, const std::string& value);
  void removeHeader(const std::string& name);
  std::optional<std::string> header(const std::string& name) const;
  const HttpHeaderMap& headers() const { return headers_; }

  // The request-target as an origin server wants it ("/path?query").
  std::string originForm() const;
  // "host:port" of the URL, the port always written.
  std::string authority() const;

  // The header block. `absoluteForm` for a plain-HTTP proxy; "Proxy-Authorization" is
  // only sent then (through a tunnel it belongs to the CONNECT request).
  QByteArray serializedHead(bool absoluteForm) const;
  // The CONNECT request that opens a tunnel through a proxy to the URL's host and port.
  QByteArray connectHead() const;

  static int effectivePort(const QUrl& url);

private:
  std::string hostHeader() const;

  std::string method_;
  QUrl url_;
  bool httpVersionOne_;
  HttpHeaderMap headers_;
};

} // namespace web
