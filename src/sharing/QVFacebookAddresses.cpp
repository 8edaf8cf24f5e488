#include "sharing/QVFacebookAddresses.h"

#include "web/ServiceEndpoints.h"
#include "web/StringURLEncoding.h"

#include <QStringList>

namespace sharing {

namespace {

std::string withTrailingSlash(std::string address) {
  if (address.empty() || address.back() != '/') address += '/';
  return address;
}

QUrl endpoint(web::ServiceEndpoints::Name name, const std::string& path) {
  return QUrl(QString::fromStdString(withTrailingSlash(web::ServiceEndpoints::value(name)) + path));
}

QString normalisedPath(const QUrl& url) {
  return url.path().isEmpty() ? QStringLiteral("/") : url.path();
}

} // namespace

QUrl QVFacebookAddresses::urlByAddingParameters(const QUrl& url, const Parameters& parameters) {
  if (parameters.empty()) return url;
  std::string query;
  for (const auto& [name, value] : parameters)
    query += (query.empty() ? "" : "&") + name + "=" + web::encodedURLString(value);
  const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
  const char* separator = text.find('?') == std::string::npos ? "?" : "&";
  return QUrl(QString::fromStdString(text + separator + query), QUrl::StrictMode);
}

QUrl QVFacebookAddresses::graphURL(const std::string& path, const std::string& accessToken,
                                   const Parameters& more) {
  Parameters parameters = more;
  parameters.emplace_back("access_token", accessToken);
  return urlByAddingParameters(endpoint(web::ServiceEndpoints::FacebookGraph, path), parameters);
}

QUrl QVFacebookAddresses::redirectURL() {
  return endpoint(web::ServiceEndpoints::FacebookSite, "");
}

QUrl QVFacebookAddresses::loginURL() {
  return urlByAddingParameters(endpoint(web::ServiceEndpoints::FacebookGraph, "oauth/authorize"),
                               {{"client_id", kApplicationID},
                                {"redirect_uri", redirectURL().toString().toStdString()},
                                {"type", "user_agent"},
                                {"scope", kScope}});
}

QUrl QVFacebookAddresses::logoutURL(const std::string& accessToken) {
  return urlByAddingParameters(
      endpoint(web::ServiceEndpoints::FacebookSite, "logout.php"),
      {{"next", loginURL().toString().toStdString()}, {"access_token", accessToken}});
}

bool QVFacebookAddresses::isRedirectURL(const QUrl& url) {
  const QUrl redirect = redirectURL();
  return url.scheme().compare(redirect.scheme(), Qt::CaseInsensitive) == 0 &&
         url.host().compare(redirect.host(), Qt::CaseInsensitive) == 0 &&
         url.port(url.scheme() == "https" ? 443 : 80) ==
             redirect.port(redirect.scheme() == "https" ? 443 : 80) &&
         normalisedPath(url) == normalisedPath(redirect);
}

std::optional<std::string> QVFacebookAddresses::accessTokenFromRedirect(const QUrl& url) {
  if (!url.hasFragment()) return std::nullopt;
  const QString fragment = url.fragment(QUrl::FullyEncoded);
  for (const QString& part : fragment.split('&')) {
    const QStringList pieces = part.split('=');
    if (pieces.size() != 2 || pieces[0] != QStringLiteral("access_token")) continue;
    std::string token = web::decodedURLString(pieces[1].toStdString());
    if (token.empty()) return std::nullopt;
    return token;
  }
  return std::nullopt;
}

} // namespace sharing
