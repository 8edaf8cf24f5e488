/*
 * Builds the Facebook sign-in, sign-out and Graph addresses from the configured endpoints and
 * reads the answers that come back in an address's fragment. Two sign-in paths share
 * signInDialogURL: loginURL returns to redirectURL, which isRedirectURL recognises, and
 * browserLoginURL returns to the callback address that readBrowserCallback takes apart. Nothing is
 * kept between calls.
 */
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

// The value of the first "name=value" item of the fragment with exactly one "="; the fragment
// is split before anything is decoded. Nothing when absent or empty.
std::optional<std::string> fragmentItem(const QUrl& url, const QString& name) {
  if (!url.hasFragment()) return std::nullopt;
  // Kept encoded so that an escaped "&" or "=" inside a value does not split it:
  // "state=a%26b&access_token=T" gives two items, not three.
  const QString fragment = url.fragment(QUrl::FullyEncoded);
  for (const QString& part : fragment.split('&')) {
    const QStringList pieces = part.split('=');
    if (pieces.size() != 2 || pieces[0] != name) continue;
    std::string value = web::decodedURLString(pieces[1].toStdString());
    // The first match decides: an empty value ends the search even if a later item has the same
    // name.
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

QUrl signInDialogURL(const std::string& redirect, const std::string& state) {
  QVFacebookAddresses::Parameters parameters{{"client_id", QVFacebookAddresses::kApplicationID},
                                             {"redirect_uri", redirect},
                                             {"type", "user_agent"},
                                             {"scope", QVFacebookAddresses::kScope}};
  if (!state.empty()) parameters.emplace_back("state", state);
  return QVFacebookAddresses::urlByAddingParameters(
      endpoint(web::ServiceEndpoints::FacebookGraph, "oauth/authorize"), parameters);
}

} // namespace

// Appends to the address as text, so "page?a=1" with b=2 becomes "page?a=1&b=2" and "page" becomes
// "page?b=2". Only values are encoded, so names must already be fit for a URL, and the address
// must have no fragment, since the query would land behind it.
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
  return signInDialogURL(redirectURL().toString().toStdString(), "");
}

QUrl QVFacebookAddresses::browserLoginURL(const std::string& state) {
  return signInDialogURL(kBrowserCallbackURL, state);
}

// Leaves both outputs untouched unless the address matches and carries both items; either pointer
// may be null. The state is only handed back, so comparing it with the one given to
// browserLoginURL is up to the caller.
bool QVFacebookAddresses::readBrowserCallback(const std::string& url, std::string* state,
                                              std::string* token) {
  const QUrl address(QString::fromStdString(url));
  const QUrl callback(QString::fromLatin1(kBrowserCallbackURL));
  if (address.scheme().compare(callback.scheme(), Qt::CaseInsensitive) != 0 ||
      address.host().compare(callback.host(), Qt::CaseInsensitive) != 0 ||
      !(address.path().isEmpty() || address.path() == QStringLiteral("/")))
    return false;
  std::optional<std::string> givenState = fragmentItem(address, QStringLiteral("state"));
  std::optional<std::string> givenToken = fragmentItem(address, QStringLiteral("access_token"));
  if (!givenState || !givenToken) return false;
  if (state) *state = std::move(*givenState);
  if (token) *token = std::move(*givenToken);
  return true;
}

QUrl QVFacebookAddresses::logoutURL(const std::string& accessToken) {
  // The sign-in address goes in as a value and is therefore encoded, which keeps its own "?" and
  // "&" from being read as part of the sign-out query.
  return urlByAddingParameters(
      endpoint(web::ServiceEndpoints::FacebookSite, "logout.php"),
      {{"next", loginURL().toString().toStdString()}, {"access_token", accessToken}});
}

// A missing port counts as the scheme's default, so an https address with port 443 matches one
// without a port. Query and fragment are left out of the comparison because the token arrives in
// the fragment.
bool QVFacebookAddresses::isRedirectURL(const QUrl& url) {
  const QUrl redirect = redirectURL();
  return url.scheme().compare(redirect.scheme(), Qt::CaseInsensitive) == 0 &&
         url.host().compare(redirect.host(), Qt::CaseInsensitive) == 0 &&
         url.port(url.scheme() == "https" ? 443 : 80) ==
             redirect.port(redirect.scheme() == "https" ? 443 : 80) &&
         normalisedPath(url) == normalisedPath(redirect);
}

// Does not look at where the address leads; isRedirectURL answers that separately.
std::optional<std::string> QVFacebookAddresses::accessTokenFromRedirect(const QUrl& url) {
  return fragmentItem(url, QStringLiteral("access_token"));
}

} // namespace sharing
