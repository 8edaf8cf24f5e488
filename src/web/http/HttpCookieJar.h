#pragma once

#include "web/http/HttpCookie.h"

#include <mutex>
#include <string>
#include <vector>

namespace web {

// The cookies every request shares, kept in memory for the life of the process.
class HttpCookieJar {
public:
  static HttpCookieJar& sharedJar();

  // Stores the cookies of a response from `url` (each Set-Cookie value); a cookie that
  // replaces one of the same name, domain and path keeps its place; an expired one removes it.
  // Returns the cookies that were accepted.
  std::vector<HttpCookie> setCookiesFromResponse(const std::vector<std::string>& setCookieValues,
                                                 const QUrl& url);
  // The cookies a request to `url` carries, in the order they were first stored.
  std::vector<HttpCookie> cookiesForURL(const QUrl& url);
  // Forgets every cookie of the site of `url`: its host, the domains above it and the hosts
  // below it ("example.com" and "api.example.com" for "https://example.com/").
  void removeCookiesForSite(const QUrl& url);
  void removeAllForTesting();

private:
  std::mutex mutex_;
  std::vector<HttpCookie> cookies_;
};

} // namespace web
