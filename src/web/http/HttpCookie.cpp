/*
 * Turns a Set-Cookie value into a cookie and decides which URLs that cookie goes to.
 * fromSetCookie() splits the text at semicolons, takes the first part as name and value and the
 * rest as attributes, then fills in what the attributes left open from the URL. matches() later
 * applies the same host rule, domainMatches(), that parsing used to accept the Domain attribute.
 * Hosts and domains are lower-cased on both sides, so plain string comparison is enough.
 */
#include "web/http/HttpCookie.h"

#include <QHostAddress>
#include <QLocale>
#include <QString>

#include <algorithm>

namespace web {

namespace {

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  // The last search cannot fail, since a character other than space and tab was found above.
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string lowerCase(std::string s) {
  // The parameter is unsigned because std::tolower is undefined for negative values other than
  // EOF.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

std::optional<QDateTime> parseCookieDate(const std::string& text) {
  const QString value = QString::fromStdString(text).trimmed();
  // Tried in order until one fits. The C locale keeps day and month names English whatever the
  // user's language.
  for (const char* format : {"ddd, dd MMM yyyy hh:mm:ss 'GMT'", "dddd, dd-MMM-yy hh:mm:ss 'GMT'",
                             "ddd, dd-MMM-yyyy hh:mm:ss 'GMT'", "ddd MMM d hh:mm:ss yyyy"}) {
    QDateTime parsed = QLocale::c().toDateTime(value, QString::fromLatin1(format));
    if (parsed.isValid()) {
      // GMT is only literal text in the formats, so the clock time is relabelled as UTC here, not
      // shifted.
      parsed.setTimeSpec(Qt::UTC);
      if (parsed.date().year() < 100)
        parsed = parsed.addYears(parsed.date().year() < 70 ? 2000 : 1900);
      return parsed;
    }
  }
  return std::nullopt;
}

// Everything before the last slash: "/shop/cart" gives "/shop", while "/cart" gives "/".
std::string defaultPath(const QUrl& url) {
  const std::string path = url.path().toStdString();
  if (path.empty() || path[0] != '/') return "/";
  const auto slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// For "api.example.com" and "example.com" the suffix starts at 4 and the character at 3 is a dot,
// so they match; "badexample.com" has no dot there and does not.
bool domainMatches(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  if (host.size() <= domain.size()) return false;
  // A suffix at a dot boundary, and never for an address: 1.2.3.4 is no domain of 2.3.4.
  return host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.' &&
         QHostAddress(QString::fromStdString(host)).isNull();
}

} // namespace

std::optional<HttpCookie> HttpCookie::fromSetCookie(const std::string& text, const QUrl& url) {
  HttpCookie cookie;
  const std::string host = lowerCase(url.host().toStdString());
  size_t start = 0;
  bool first = true;
  std::optional<QDateTime> maxAgeExpiry;
  bool pathGiven = false;
  while (start <= text.size()) {
    // Without a further semicolon find() returns npos, and the minimum lets the part run to the
    // end of the text.
    const size_t semicolon = std::min(text.find(';', start), text.size());
    const std::string part = text.substr(start, semicolon - start);
    start = semicolon + 1;
    const auto eq = part.find('=');
    const std::string key = trim(part.substr(0, eq));
    // Only the first equals sign splits: "a=b=c" has the name "a" and the value "b=c".
    const std::string value = eq == std::string::npos ? "" : trim(part.substr(eq + 1));
    if (first) {
      first = false;
      if (eq == std::string::npos || key.empty()) return std::nullopt;
      cookie.name = key;
      cookie.value = value;
      continue;
    }
    const std::string attribute = lowerCase(key);
    if (attribute == "domain" && !value.empty()) {
      std::string domain = lowerCase(value);
      if (domain.front() == '.') domain.erase(0, 1);
      if (domain.empty()) continue;
      // A cookie for a domain the host does not belong to, or for a bare top-level
      // name, is refused outright.
      if (!domainMatches(host, domain)) return std::nullopt;
      // "example.com" cannot set a cookie for "com", but "localhost" may name itself.
      if (domain.find('.') == std::string::npos && domain != host) return std::nullopt;
      cookie.domain = domain;
      cookie.hostOnly = false;
    } else if (attribute == "path" && !value.empty() && value.front() == '/') {
      cookie.path = value;
      pathGiven = true;
    } else if (attribute == "secure") {
      cookie.secure = true;
    } else if (attribute == "httponly") {
      cookie.httpOnly = true;
    } else if (attribute == "max-age" && !value.empty()) {
      bool ok = false;
      // Text that is not a whole number leaves ok false, and the attribute is ignored. Otherwise
      // the time is held between one second ago, which is already expired, and 400 days ahead,
      // which also keeps addSecs() in range.
      const qlonglong seconds = QString::fromStdString(value).toLongLong(&ok);
      if (ok)
        maxAgeExpiry = QDateTime::currentDateTimeUtc().addSecs(
            std::clamp<qlonglong>(seconds, -1, 400LL * 86400));
    } else if (attribute == "expires") {
      if (auto date = parseCookieDate(value)) cookie.expires = date;
    }
    if (semicolon == text.size()) break;
  }
  // Applied after the loop so that Max-Age wins over Expires in whichever order they came.
  if (maxAgeExpiry) cookie.expires = maxAgeExpiry;
  if (cookie.hostOnly) cookie.domain = host;
  if (!pathGiven) cookie.path = defaultPath(url);
  return cookie;
}

bool HttpCookie::isExpired(const QDateTime& now) const {
  // The equal case counts as expired, so Max-Age=0 ends a cookie at once.
  return expires && *expires <= now;
}

bool HttpCookie::matches(const QUrl& url) const {
  const std::string host = lowerCase(url.host().toStdString());
  if (hostOnly ? host != domain : !domainMatches(host, domain)) return false;
  if (secure && url.scheme().toLower() != "https") return false;
  const QString urlPath = url.path();
  const std::string path = urlPath.isEmpty() ? std::string(1, '/') : urlPath.toStdString();
  if (path == this->path) return true;
  // The prefix must end at a slash: "/shop" covers "/shop/cart" but not "/shopping". A request
  // path shorter than the cookie's fails the comparison first, so the index stays in range.
  return path.compare(0, this->path.size(), this->path) == 0 &&
         (this->path.back() == '/' || path[this->path.size()] == '/');
}

} // namespace web
