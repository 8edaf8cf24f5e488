/*
 * Keeps cookies in one list in memory, with a mutex held around each access. Responses add,
 * replace or delete entries, identified by name, domain and path together; a lookup first drops
 * what has expired and then returns copies of the entries matching the URL.
 */
#include "web/HttpCookieJar.h"

#include <algorithm>

namespace web {

namespace {
// Limits new entries only: with 3000 stored, a known cookie can still be replaced.
constexpr size_t kMaxCookies = 3000;
} // namespace

HttpCookieJar& HttpCookieJar::sharedJar() {
  // Allocated once and never deleted, so the jar stays usable while static objects are destroyed
  // at exit.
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
    // An expired cookie is how a server asks for deletion, so the stored one goes and nothing is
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
  std::erase_if(cookies_, [&](const HttpCookie& c) { return c.isExpired(now); });
  std::vector<HttpCookie> found;
  for (const HttpCookie& cookie : cookies_)
    if (cookie.matches(url)) found.push_back(cookie);
  return found;
}

void HttpCookieJar::removeAllForTesting() {
  std::lock_guard lock(mutex_);
  cookies_.clear();
}

} // namespace web
