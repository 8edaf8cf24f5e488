#include "web/ServiceEndpoints.h"

#include <array>
#include <cstdlib>
#include <mutex>

namespace web {

namespace {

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

std::mutex& overridesMutex() {
  static std::mutex mutex;
  return mutex;
}

std::array<std::optional<std::string>, ServiceEndpoints::Count>& overrides() {
  static std::array<std::optional<std::string>, ServiceEndpoints::Count> values;
  return values;
}

bool isValid(ServiceEndpoints::Name name) {
  return name >= 0 && name < ServiceEndpoints::Count;
}

} // namespace

std::string ServiceEndpoints::value(Name name) {
  if (!isValid(name)) return {};
  {
    std::lock_guard lock(overridesMutex());
    if (const auto& value = overrides()[name]) return *value;
  }
  if (const char* fromEnvironment = std::getenv(environmentVariable(name).c_str());
      fromEnvironment && *fromEnvironment)
    return fromEnvironment;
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
  overrides()[name] = std::move(value);
}

} // namespace web
