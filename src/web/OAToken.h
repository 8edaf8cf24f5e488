#pragma once

#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// An OAuth request or access token: read from a token endpoint's answer, added to signed
// requests, and kept between runs in the user defaults under
// "OAUTH_<provider>_<prefix>_<FIELD>"; its key, secret and session handle are secret keys
// of the defaults, so they live in the secret store. Every field may be absent.
class OAToken {
public:
  using Attributes = std::map<std::string, std::string>;

  OAToken() = default;
  OAToken(std::string key, std::string secret) : key_(std::move(key)), secret_(std::move(secret)) {}
  OAToken(std::optional<std::string> key, std::optional<std::string> secret,
          std::optional<std::string> session, std::optional<int32_t> duration,
          std::optional<Attributes> attributes, std::optional<foundation::Date> created,
          bool renewable);

  // The token of a token endpoint's answer ("oauth_token=...&oauth_token_secret=...").
  static OAToken initWithHTTPResponseBody(std::string_view body);
  // The stored token, or none unless it is valid.
  static std::optional<OAToken> initWithUserDefaultsUsingServiceProviderName(
      const std::string& provider, const std::string& prefix,
      foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults());
  // Writes every field (an absent one removes its key) and saves at once.
  void storeInUserDefaultsWithServiceProviderName(
      const std::string& provider, const std::string& prefix,
      foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults()) const;
  // Removes the seven keys; saving is the caller's.
  static void removeFromUserDefaultsWithServiceProviderName(
      const std::string& provider, const std::string& prefix,
      foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults());

  static std::string settingsKey(const std::string& setting, const std::string& provider,
                                 const std::string& prefix);
  // The keys of the fields that are secrets (key, secret, session handle).
  static std::vector<std::string> secretSettingsKeys(const std::string& provider,
                                                     const std::string& prefix);
  static std::optional<foundation::Value> loadSetting(const std::string& setting,
                                                      const std::string& provider,
                                                      const std::string& prefix,
                                                      foundation::UserDefaults& defaults);
  static void saveSetting(const std::string& setting, foundation::Value object,
                          const std::string& provider, const std::string& prefix,
                          foundation::UserDefaults& defaults);

  // Seconds from "3600", "2h", "2W", "1M", "1Y" (days, hours, weeks, 30-day months, 365-day
  // years; another unit letter counts 1), clamped to the 32-bit range; "" is no duration.
  static std::optional<int32_t> durationWithString(std::string_view text);
  // "name:value;name:value"; items without ":" are skipped.
  static Attributes attributesWithString(std::string_view text);

  // Key and secret both present and not empty.
  bool isValid() const;
  // What the token adds to a signed request: "oauth_token" with the key; without a key,
  // its duration and attributes.
  std::map<std::string, std::string> parameters() const;

  const std::optional<std::string>& key() const { return key_; }
  void setKey(std::optional<std::string> key) { key_ = std::move(key); }
  const std::optional<std::string>& secret() const { return secret_; }
  void setSecret(std::optional<std::string> secret) { secret_ = std::move(secret); }
  const std::optional<std::string>& session() const { return session_; }
  void setSession(std::optional<std::string> session) { session_ = std::move(session); }
  std::optional<int32_t> duration() const { return duration_; }
  void setDuration(std::optional<int32_t> duration) { duration_ = duration; }
  const std::optional<Attributes>& attributes() const { return attributes_; }
  void setAttributes(std::optional<Attributes> attributes) { attributes_ = std::move(attributes); }
  const std::optional<foundation::Date>& created() const { return created_; }
  bool renewable() const { return renewable_; }

  bool hasAttributes() const { return attributes_ && !attributes_->empty(); }
  // The reverse of attributesWithString; "" without attributes.
  std::string attributeString() const;

  // For diagnostics: says whether key and secret are present, never what they are.
  std::string description() const;

  // Same key, secret and creation date.
  bool operator==(const OAToken& other) const;

private:
  std::optional<std::string> key_;
  std::optional<std::string> secret_;
  std::optional<std::string> session_;
  std::optional<int32_t> duration_;
  std::optional<Attributes> attributes_;
  std::optional<foundation::Date> created_;
  bool renewable_ = false;
};

} // namespace web
