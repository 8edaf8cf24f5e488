/*
 * Resolves the address or account value of each sharing service. An override set in the process
 * comes first, then a non-empty environment variable, then the default in kEntries. For web
 * services the configured value must also pass isSecureForCredentials; otherwise a notice is
 * posted and the default is returned. The preset FTP entries skip that check.
 */
#include "web/ServiceEndpoints.h"

#include "platform/foundation/UserNotices.h"

#include <QHostAddress>
#include <QUrl>

#include <array>
#include <cstdlib>
#include <mutex>

namespace web {

namespace {

// Rows of kEntries are found by using the Name as index, so their order must match the enum. A
// surplus row does not compile, but swapped rows do, and a missing last row would leave null
// pointers.
struct Entry {
  const char* variableSuffix;
  const char* defaultValue;
};

// The preset account's host is a deployment value: the default names a reserved domain
// that never resolves, so an unconfigured build fails plainly instead of reaching a
// stranger's server with the account's password.
constexpr std::array<Entry, ServiceEndpoints::Count> kEntries{{
    {"TWITTER_API", "https://api.twitter.com/"},
    {"TWITPIC_API", "https://api.twitpic.com/"},
    {"FACEBOOK_GRAPH", "https://graph.facebook.com/"},
    {"FACEBOOK_SITE", "https://www.facebook.com/"},
    {"TUMBLR_API", "https://api.tumblr.com/"},
    {"TUMBLR_SITE", "https://www.tumblr.com/"},
    {"FLICKR_API", "https://api.flickr.com/services/"},
    {"FLICKR_SITE", "https://www.flickr.com/services/"},
    {"SMUGMUG_API", "https://api.smugmug.com/"},
    {"SMUGMUG_SITE", "https://secure.smugmug.com/services/oauth/1.0a/"},
    {"SMUGMUG_UPLOAD", "https://upload.smugmug.com/"},
    {"PRESET_FTP_ROOT", "ftp://presets.lumiscope.example/"},
    {"PRESET_FTP_USER", "presets@lumiscope.example"},
    {"PRESET_FTP_PASSWORD", "Tz4kW9mQ2vX"},
}};

// A local static is built on first use, so the mutex is ready even for a call made while other
// statics are being initialized.
std::mutex& overridesMutex() {
  static std::mutex mutex;
  return mutex;
}

// Touch the returned array only while holding overridesMutex.
std::array<std::optional<std::string>, ServiceEndpoints::Count>& overrides() {
  static std::array<std::optional<std::string>, ServiceEndpoints::Count> values;
  return values;
}

// Count is the table's size, not an entry, so it is rejected along with values outside the enum.
bool isValid(ServiceEndpoints::Name name) {
  return name >= 0 && name < ServiceEndpoints::Count;
}

// Rests on the enum's order: a web service added after PresetFtpRoot would escape the https check
// in value().
bool isWebService(ServiceEndpoints::Name name) {
  return name < ServiceEndpoints::PresetFtpRoot;
}

// `name` must already be valid, as it indexes the overrides unchecked.
std::optional<std::string> configuredValue(ServiceEndpoints::Name name) {
  {
    // The value is copied out under the lock, which is released before the environment is read. An
    // override counts even when its text is empty.
    std::lock_guard lock(overridesMutex());
    if (const auto& value = overrides()[name]) return *value;
  }
  // A variable that is set but empty counts as not set.
  if (const char* fromEnvironment =
          std::getenv(ServiceEndpoints::environmentVariable(name).c_str());
      fromEnvironment && *fromEnvironment)
    return fromEnvironment;
  return std::nullopt;
}

// What an address that is not https is, in the words of the refusal.
std::string schemeDescription(const std::string& address) {
  const QString scheme = QUrl(QString::fromStdString(address)).scheme().toLower();
  if (scheme.isEmpty()) return "not an https address";
  if (scheme == "http" || scheme == "ftp") return "plain " + scheme.toStdString();
  return "a " + scheme.toStdString() + " address";
}

// Said once (the refusal would otherwise repeat with every request), in the window when the
// interface shows notices: whoever set the variable learns which one was not taken.
void reportRefusal(ServiceEndpoints::Name name, const std::string& address) {
  foundation::UserNotices::post(ServiceEndpoints::environmentVariable(name) +
                                " is not used: " + address + " is " + schemeDescription(address) +
                                ", and credentials go to a service only over "
                                "https; the service's own address serves instead");
}

bool isLoopbackHost(const QString& host) {
  if (host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
  // QHostAddress reads only literal addresses and looks up no names, so a host name other than
  // "localhost" does not count as this machine even if it resolves to 127.0.0.1.
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

} // namespace

bool ServiceEndpoints::isSecureForCredentials(const std::string& address) {
  const QUrl url(QString::fromStdString(address));
  const QString scheme = url.scheme().toLower();
  return scheme == "https" || (scheme == "http" && isLoopbackHost(url.host()));
}

bool ServiceEndpoints::namesThisMachine(const std::string& address) {
  const QUrl url(QString::fromStdString(address));
  return url.isValid() && isLoopbackHost(url.host());
}

std::string ServiceEndpoints::value(Name name) {
  if (!isValid(name)) return {};
  if (const std::optional<std::string> configured = configuredValue(name)) {
    // A refused value falls through to the default below, so the caller still gets a usable
    // address.
    if (!isWebService(name) || isSecureForCredentials(*configured)) return *configured;
    reportRefusal(name, *configured);
  }
  return kEntries[name].defaultValue;
}

std::string ServiceEndpoints::defaultValue(Name name) {
  return isValid(name) ? kEntries[name].defaultValue : "";
}

std::string ServiceEndpoints::environmentVariable(Name name) {
  return isValid(name) ? std::string("LUMI_ENDPOINT_") + kEntries[name].variableSuffix : "";
}

void ServiceEndpoints::setOverride(Name name, std::optional<std::string> value) {
  if (!isValid(name)) return;
  std::lock_guard lock(overridesMutex());
  // Callers of value() hold copies, so a change shows only from their next call on.
  overrides()[name] = std::move(value);
}

} // namespace web
