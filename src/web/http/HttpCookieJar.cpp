/*
 * Keeps cookies in one vector, where name, domain and path together identify an entry. Responses
 * add, replace or delete entries, and requests get copies of those that match their URL. The mutex
 * is not recursive, so the methods that lock it must not call one another.
 */
#include "web/http/HttpCookieJar.h"

#include <algorithm>

namespace web {

namespace {
// Limits only additions: a cookie already in the jar can still be replaced when it is full.
constexpr size_t kMaxCookies = 3000;
} // namespace

HttpCookieJar& HttpCookieJar::sharedJar() {
  static HttpCookieJar* jar = new HttpCookieJar;
  return *jar;
}

std::vector<HttpCookie>
HttpCookieJar::setCookiesFromResponse(const std::vector<std::string>& setCookieValues,
                                      const QUrl& url) {
  std::vector<HttpCookie> accepted;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  std::lock_guard lock(mutex_);
  for (const std::string& text : setCookieValues) {
    auto cookie = HttpCookie::fromSetCookie(text, url);
    if (!cookie) continue;
    auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const HttpCookie& c) {
      return c.name == cookie->name && c.domain == cookie->domain && c.path == cookie->path;
    });
    // A server deletes a cookie by sending it again with a time in the past; such a cookie is not
    // reported as accepted.
    if (cookie->isExpired(now)) {
      if (same != cookies_.end()) cookies_.erase(same);
      continue;
    }
    if (same != cookies_.end())
      *same = *cookie;
    else if (cookies_.size() < kMaxCookies)
      cookies_.push_back(*cookie);
    accepted.push_back(*cookie);
  }
  return accepted;
}

std::vector<HttpCookie> HttpCookieJar::cookiesForURL(const QUrl& url) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  std::lock_guard lock(mutex_);
  // Expired cookies are purged here, for all sites, so the loop below need not check the time.
  std::erase_if(cookies_, [&](const HttpCookie& c) { return c.isExpired(now); });
  std::vector<HttpCookie> found;
  for (const HttpCookie& cookie : cookies_)
    if (cookie.matches(url)) found.push_back(cookie);
  return found;
}

void HttpCookieJar::removeCookiesForSite(const QUrl& url) {
  const std::string host = url.host().toLower().toStdString();
  if (host.empty()) return;
  const auto within = [](const std::string& inner, const std::string& outer) {
    return inner == outer ||
           (inner.size() > outer.size() &&
            inner.compare(inner.size() - outer.size(), outer.size(), outer) == 0 &&
            inner[inner.size() - outer.size() - 1] == '.');
  };
  std::lock_guard lock(mutex_);
  std::erase_if(cookies_, [&](const HttpCookie& cookie) {
    return within(host, cookie.domain) || within(cookie.domain, host);
  });
}

void HttpCookieJar::removeAllForTesting() {
  std::lock_guard lock(mutex_);
  cookies_.clear();
}

} // namespace web
