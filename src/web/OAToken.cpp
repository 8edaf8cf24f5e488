/*
 * Converts an OAuth token from a service's reply, to request parameters, and to and from the user
 * defaults. Each stored field has its own entry, whose key settingsKey builds from provider,
 * prefix and setting, so saving, loading and removing must be given the same provider and prefix.
 * All three register the secret keys before they touch an entry. Loading yields a token only if it
 * passes isValid(), while parsing a reply returns whatever was found.
 */
#include "web/OAToken.h"

#include "web/StringURLEncoding.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace web {

namespace {

// These names are part of the stored keys: changing one would leave tokens already saved under the
// old name unfound.
constexpr const char* kKey = "KEY";
constexpr const char* kSecret = "SECRET";
constexpr const char* kCreated = "CREATED";
constexpr const char* kDuration = "DURATION";
constexpr const char* kSession = "SESSION";
constexpr const char* kAttributes = "ATTRIBUTES";
constexpr const char* kRenewable = "RENEWABLE";

// The parts of `text` between `separator`s.
std::vector<std::string_view> split(std::string_view text, char separator) {
  // The pieces are views into `text` and must not outlive it. Empty pieces are kept: "a&&b" gives
  // "a", "" and "b", and empty text gives one empty piece.
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

// A leading decimal integer as C's atoi reads it (blanks, sign, digits; 0 when there
// are none), saturated in 64 bits.
int64_t leadingInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(uint8_t(text[i])))
    ++i;
  bool negative = false;
  // Either sign is stepped over, but only "-" makes the result negative.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  // The cap of 2^32 after each digit keeps the next step from overflowing, and also the later
  // product with a unit: 2^32 * 31536000 is about 1.35e17, well inside 64 bits.
  for (; i < text.size() && std::isdigit(uint8_t(text[i])); ++i)
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(1) << 32);
  return negative ? -value : value;
}

// Seconds in one unit, in either case. "M" is a month of 30 days, not a minute, and "Y" is 365
// days; an unknown letter counts as seconds.
int64_t unitSeconds(char unit) {
  switch (std::toupper(uint8_t(unit))) {
  case 'D':
    return 86400;
  case 'H':
    return 3600;
  case 'W':
    return 604800;
  case 'M':
    return 2592000;
  case 'Y':
    return 31536000;
  default:
    return 1;
  }
}

// A missing setting and one of another type look the same to the caller: no value.
std::optional<std::string> stringValue(const std::optional<foundation::Value>& value) {
  if (value && value->isString()) return *value->asString();
  return std::nullopt;
}

} // namespace

OAToken::OAToken(std::optional<std::string> key, std::optional<std::string> secret,
                 std::optional<std::string> session, std::optional<int32_t> duration,
                 std::optional<Attributes> attributes, std::optional<foundation::Date> created,
                 bool renewable)
    : key_(std::move(key)), secret_(std::move(secret)), session_(std::move(session)),
      duration_(duration), attributes_(std::move(attributes)), created_(created),
      renewable_(renewable) {}

// Items may come in any order; unknown names and items without "=" are skipped, and a repeated
// name overrides the earlier one. The result may be incomplete, which isValid() tells.
OAToken OAToken::initWithHTTPResponseBody(std::string_view body) {
  OAToken token;
  for (std::string_view item : split(body, '&')) {
    const size_t equals = item.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = item.substr(0, equals);
    const std::string value(item.substr(equals + 1));
    if (name == "oauth_token") {
      token.key_ = value;
    } else if (name == "oauth_token_secret") {
      token.secret_ = value;
    } else if (name == "oauth_session_handle") {
      token.session_ = value;
    } else if (name == "oauth_token_duration") {
      token.duration_ = durationWithString(value);
      // The duration runs from the moment of receipt, so the creation time is set together with
      // it; an empty duration sets none.
      if (token.duration_) token.created_ = foundation::Date::now();
    } else if (name == "oauth_token_attributes") {
      // Decoded as a whole before it is split, so that escaped ";" and ":" become visible as
      // separators.
      token.attributes_ = attributesWithString(decodedURLString(value));
    } else if (name == "oauth_token_renewable") {
      std::string lower = value;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](char c) { return char(std::tolower(uint8_t(c))); });
      // Compared in lower case, so "True" and "T" also count; any other text means false.
      token.renewable_ = lower == "true" || lower == "t";
    }
  }
  return token;
}

std::optional<int32_t> OAToken::durationWithString(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const char last = text.back();
  // A last character that isn't a digit is taken as the unit: "2h" gives 2 * 3600 = 7200, while
  // "90" has no unit and gives 90.
  const int64_t seconds = std::isdigit(uint8_t(last))
                              ? leadingInteger(text)
                              : leadingInteger(text.substr(0, text.size() - 1)) * unitSeconds(last);
  // Clamped before narrowing: "100y" makes 3153600000, which is held at 2147483647 instead of
  // wrapping.
  return int32_t(std::clamp<int64_t>(seconds, INT32_MIN, INT32_MAX));
}

OAToken::Attributes OAToken::attributesWithString(std::string_view text) {
  Attributes attributes;
  for (std::string_view item : split(text, ';')) {
    const size_t colon = item.find(':');
    if (colon == std::string_view::npos) continue;
    // Split at the first ":" only, so "a:b:c" gives "a" the value "b:c". A repeated name keeps its
    // last value.
    attributes.insert_or_assign(std::string(item.substr(0, colon)),
                                std::string(item.substr(colon + 1)));
  }
  return attributes;
}

std::string OAToken::attributeString() const {
  std::string text;
  // Absent attributes and an empty set both give an empty string.
  if (!attributes_) return text;
  for (const auto& [name, value] : *attributes_) {
    if (!text.empty()) text += ';';
    text += name + ":" + value;
  }
  return text;
}

// Looks only at key and secret. Creation time and duration aren't consulted, so a token past its
// duration still passes.
bool OAToken::isValid() const {
  return key_ && !key_->empty() && secret_ && !secret_->empty();
}

std::map<std::string, std::string> OAToken::parameters() const {
  std::map<std::string, std::string> parameters;
  // With a key, it is the sole parameter; duration and attributes are given only while there is
  // none. Even an empty key counts here, unlike in isValid().
  if (key_) {
    parameters["oauth_token"] = *key_;
    return parameters;
  }
  if (duration_) parameters["oauth_token_duration"] = std::to_string(*duration_);
  if (hasAttributes()) parameters["oauth_token_attributes"] = attributeString();
  return parameters;
}

// Tells whether key and secret are set without showing their text, so the values stay out of
// printed output.
std::string OAToken::description() const {
  auto shown = [](const std::optional<std::string>& text) {
    return std::string(text ? "\"(hidden)\"" : "\"\"");
  };
  return "Key " + shown(key_) + " Secret:" + shown(secret_);
}

// Session, duration, attributes and renewable flag don't take part: tokens that differ only there
// are equal.
bool OAToken::operator==(const OAToken& other) const {
  return key_ == other.key_ && secret_ == other.secret_ && created_ == other.created_;
}

// ---- the store in the user defaults ---------------------------------------------------

std::string OAToken::settingsKey(const std::string& setting, const std::string& provider,
                                 const std::string& prefix) {
  // Only the setting is upper-cased; provider and prefix keep their case. "key" with "Web" and
  // "main" gives "OAUTH_Web_main_KEY".
  std::string upper = setting;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return char(std::toupper(uint8_t(c))); });
  return "OAUTH_" + provider + "_" + prefix + "_" + upper;
}

std::vector<std::string> OAToken::secretSettingsKeys(const std::string& provider,
                                                     const std::string& prefix) {
  return {settingsKey(kKey, provider, prefix), settingsKey(kSecret, provider, prefix),
          settingsKey(kSession, provider, prefix)};
}

std::optional<foundation::Value> OAToken::loadSetting(const std::string& setting,
                                                      const std::string& provider,
                                                      const std::string& prefix,
                                                      foundation::UserDefaults& defaults) {
  return defaults.objectForKey(settingsKey(setting, provider, prefix));
}

void OAToken::saveSetting(const std::string& setting, foundation::Value object,
                          const std::string& provider, const std::string& prefix,
                          foundation::UserDefaults& defaults) {
  defaults.setObject(std::move(object), settingsKey(setting, provider, prefix));
}

void OAToken::storeInUserDefaultsWithServiceProviderName(const std::string& provider,
                                                         const std::string& prefix,
                                                         foundation::UserDefaults& defaults) const {
  // Done before the first write, so these keys are already registered as secret when their values
  // arrive.
  defaults.registerSecretKeys(secretSettingsKeys(provider, prefix));
  auto save = [&](const char* setting, foundation::Value value) {
    saveSetting(setting, std::move(value), provider, prefix, defaults); // null removes
  };
  // Absent fields are saved as null rather than skipped, so a token stored over an older one
  // leaves none of its fields behind.
  save(kKey, key_ ? foundation::Value(*key_) : foundation::Value());
  save(kSecret, secret_ ? foundation::Value(*secret_) : foundation::Value());
  save(kCreated, created_ ? foundation::Value(*created_) : foundation::Value());
  save(kDuration, duration_ ? foundation::Value(*duration_) : foundation::Value());
  save(kSession, session_ ? foundation::Value(*session_) : foundation::Value());
  foundation::Value attributes;
  // An empty set is stored as an empty dictionary, whereas absent attributes remove the entry.
  if (attributes_) {
    foundation::Dictionary dictionary;
    for (const auto& [name, value] : *attributes_)
      dictionary.emplace(name, value);
    attributes = foundation::Value(std::move(dictionary));
  }
  save(kAttributes, std::move(attributes));
  save(kRenewable, renewable_ ? "t" : "f");
  defaults.synchronize();
}

std::optional<OAToken> OAToken::initWithUserDefaultsUsingServiceProviderName(
    const std::string& provider, const std::string& prefix, foundation::UserDefaults& defaults) {
  defaults.registerSecretKeys(secretSettingsKeys(provider, prefix));
  auto load = [&](const char* setting) { return loadSetting(setting, provider, prefix, defaults); };
  OAToken token;
  token.key_ = stringValue(load(kKey));
  token.secret_ = stringValue(load(kSecret));
  token.session_ = stringValue(load(kSession));
  // An entry of the wrong type leaves the field unset. The clamp keeps a stored number beyond 32
  // bits from wrapping in the cast.
  if (const auto duration = load(kDuration); duration && duration->isInteger())
    token.duration_ = int32_t(std::clamp<int64_t>(duration->toInteger(), INT32_MIN, INT32_MAX));
  if (const auto stored = load(kAttributes); stored && stored->isDictionary()) {
    Attributes attributes;
    for (const auto& [name, value] : *stored->asDictionary())
      if (value.isString()) attributes.emplace(name, *value.asString());
    token.attributes_ = std::move(attributes);
  }
  if (const auto created = load(kCreated); created && created->isDate())
    token.created_ = *created->asDate();
  // A missing entry compares unequal to "t" and so means not renewable.
  token.renewable_ = stringValue(load(kRenewable)) == std::optional<std::string>("t");
  // Without a non-empty key and secret the other fields are discarded and the caller gets no
  // token.
  if (!token.isValid()) return std::nullopt;
  return token;
}

void OAToken::removeFromUserDefaultsWithServiceProviderName(const std::string& provider,
                                                            const std::string& prefix,
                                                            foundation::UserDefaults& defaults) {
  defaults.registerSecretKeys(secretSettingsKeys(provider, prefix));
  // Has to name every setting that storing writes; one left out would stay behind in the defaults.
  for (const char* setting :
       {kKey, kSecret, kCreated, kDuration, kSession, kAttributes, kRenewable})
    defaults.removeObjectForKey(settingsKey(setting, provider, prefix));
}

} // namespace web
