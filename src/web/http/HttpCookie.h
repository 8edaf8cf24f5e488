#pragma once

#include <QDateTime>
#include <QUrl>

#include <optional>
#include <string>

namespace web {

// One cookie as a server set it.
struct HttpCookie {
  std::string name;
  std::string value;
  std::string domain; // lower case, without a leading dot
  std::string path = "/";
  bool hostOnly = true;
  bool secure = false;
  bool httpOnly = false;
  std::optional<QDateTime> expires; // none: lasts the session

  // Parses one Set-Cookie value received from `url`. Nothing for a malformed cookie or
  // one whose Domain the URL's host does not belong to.
  static std::optional<HttpCookie> fromSetCookie(const std::string& text, const QUrl& url);

  bool isExpired(const QDateTime& now) const;
  // Whether a request to `url` carries the cookie (domain, path, Secure only over https).
  bool matches(const QUrl& url) const;
};

} // namespace web
