#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/DamagedFile.h"
#include "platform/foundation/PrivateFile.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SecretStore.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace foundation {

namespace {

std::string configHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg; // relative values are invalid and ignored
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config";
}

std::string lowercase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool textIsTrue(const std::string& text) {
  const std::string t = lowercase(text);
  if (t == "yes" || t == "true") return true;
  return std::strtoll(t.c_str(), nullptr, 10) != 0;
}

} // namespace

UserDefaults& UserDefaults::standardUserDefaults() {
  static UserDefaults defaults(standardFilePath());
  return defaults;
}

std::string UserDefaults::standardFilePath() {
  return configHome() + "/lumiscope/defaults.plist";
}

UserDefaults::UserDefaults(std::string filePath, SecretStore* secrets)
    : filePath_(std::move(filePath)), secrets_(secrets) {
  std::lock_guard lock(mutex_);
  loadLocked();
}

UserDefaults::~UserDefaults() {
  bool dirty;
  {
    std::lock_guard lock(mutex_);
    dirty = dirty_;
  }
  // Keep unsaved changes, but never recreate a configuration root that is gone (a
  // test's temporary home removed before exit).
  std::error_code ec;
  const fs::path folder = fs::path(filePath_).parent_path();
  const fs::path root = folder.parent_path().parent_path();
  if (dirty && fs::is_directory(root, ec)) synchronize();
}

void UserDefaults::loadLocked() {
  stored_.clear();
  dirty_ = false;
  unreadable_ = false;
  std::error_code ec;
  if (!fs::exists(filePath_, ec)) return;
  // Files of earlier versions were readable by everyone.
  PrivateFile::restrictToOwner(filePath_);
  Error error;
  std::optional<Value> root = PropertyList::readFile(filePath_, &error);
  if (root && root->isDictionary()) {
    stored_ = *root->asDictionary();
    return;
  }
  if (!root && error.code == PropertyList::ReadFailed) {
    // Not read at all (its permissions, a failing disk): the settings in it may be fine, so
    // it stays where it is and nothing is saved over it in this run.
    unreadable_ = true;
    std::fprintf(stderr, "user defaults: %s; it is left as it is and changes are not saved\n",
                 error.message.c_str());
    return;
  }
  // Read and found damaged: set aside rather than overwritten on the next save.
  std::string reason;
  const std::optional<std::string> aside = setDamagedFileAside(filePath_, &reason);
  std::fprintf(stderr, "user defaults: %s is damaged (%s); %s\n", filePath_.c_str(),
               root ? "not a dictionary" : error.message.c_str(),
               aside ? ("moved to " + *aside).c_str() : ("it stays: " + reason).c_str());
  if (!aside) unreadable_ = true;
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : defaults)
    registered_[key] = value;
}

SecretStore& UserDefaults::secrets() const {
  return secrets_ ? *secrets_ : SecretStore::sharedSecretStore();
}

void UserDefaults::registerSecretKeys(const std::vector<std::string>& keys) {
  {
    std::lock_guard lock(mutex_);
    secretKeys_.insert(keys.begin(), keys.end());
  }
  moveSecretsOutOfFile(keys);
}

bool UserDefaults::isSecretKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return secretKeys_.count(key) > 0;
}

// The secret store is asked without the lock held: it may run the event loop.
void UserDefaults::moveSecretsOutOfFile(const std::vector<std::string>& keys) {
  bool moved = false;
  for (const std::string& key : keys) {
    std::optional<Value> found;
    {
      std::lock_guard lock(mutex_);
      if (auto it = stored_.find(key); it != stored_.end()) found = it->second;
    }
    if (!found) continue;
    // Kept in the (now private) file when the store refuses it: a token is not thrown away.
    if (!found->isString() || secrets().setSecret(*found->asString(), key)) {
      std::lock_guard lock(mutex_);
      stored_.erase(key);
      dirty_ = true;
      moved = true;
    }
  }
  if (moved) synchronize();
}

std::optional<Value> UserDefaults::objectForKey(const std::string& key) const {
  // A secret the store refused to take on is still found in the file.
  if (isSecretKey(key))
    if (auto secret = secrets().secretForKey(key)) return Value(*secret);
  std::lock_guard lock(mutex_);
  if (auto it = stored_.find(key); it != stored_.end()) return it->second;
  if (auto it = registered_.find(key); it != registered_.end()) return it->second;
  return std::nullopt;
}

std::string UserDefaults::stringForKey(const std::string& key) const {
  auto value = objectForKey(key);
  if (!value) return {};
  if (const std::string* s = value->asString()) return *s;
  if (value->isNumber()) return value->toString();
  return {};
}

int64_t UserDefaults::integerForKey(const std::string& key) const {
  auto value = objectForKey(key);
  if (!value || !(value->isNumber() || value->isString())) return 0;
  return value->toInteger();
}

float UserDefaults::floatForKey(const std::string& key) const {
  return float(doubleForKey(key));
}

double UserDefaults::doubleForKey(const std::string& key) const {
  auto value = objectForKey(key);
  if (!value || !(value->isNumber() || value->isString())) return 0.0;
  return value->toDouble();
}

bool UserDefaults::boolForKey(const std::string& key) const {
  auto value = objectForKey(key);
  if (!value) return false;
  if (const std::string* s = value->asString()) return textIsTrue(*s);
  if (value->isNumber()) return value->toBool();
  return false;
}

Dictionary UserDefaults::dictionaryForKey(const std::string& key) const {
  auto value = objectForKey(key);
  if (value && value->isDictionary()) return *value->asDictionary();
  return {};
}

Array UserDefaults::arrayForKey(const std::string& key) const {
  auto value = objectForKey(key);
  if (value && value->isArray()) return *value->asArray();
  return {};
}

void UserDefaults::setObject(Value value, const std::string& key) {
  if (value.isNull()) {
    removeObjectForKey(key);
    return;
  }
  if (isSecretKey(key)) {
    if (!value.isString()) {
      std::fprintf(stderr, "user defaults: not storing \"%s\": a secret must be text\n",
                   key.c_str());
      return;
    }
    secrets().setSecret(*value.asString(), key);
    return;
  }
  // A value the file cannot hold (a null inside a dictionary, a string with a NUL)
  // would make every later save fail and lose all other changes: refuse it alone.
  Error error;
  if (PropertyList::serialize(Value(Dictionary{{key, value}}), PropertyListFormat::Binary, &error)
          .empty()) {
    std::fprintf(stderr, "user defaults: not storing \"%s\": %s\n", key.c_str(),
                 error.message.c_str());
    return;
  }
  std::lock_guard lock(mutex_);
  stored_[key] = std::move(value);
  dirty_ = true;
}

void UserDefaults::removeObjectForKey(const std::string& key) {
  if (isSecretKey(key)) secrets().removeSecretForKey(key);
  std::lock_guard lock(mutex_);
  if (stored_.erase(key) > 0) dirty_ = true;
}

Dictionary UserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  return stored_;
}

bool UserDefaults::synchronize(Error* error) {
  // Hold the lock across the write so two savers cannot interleave their renames.
  std::lock_guard lock(mutex_);
  if (!dirty_) return true;
  Error failure;
  if (!writeLocked(&failure)) {
    // Once per run: every change would otherwise repeat it.
    if (!writeFailureReported_)
      std::fprintf(stderr, "user defaults: %s; settings changed in this run will not be kept\n",
                   failure.message.c_str());
    writeFailureReported_ = true;
    if (error) *error = failure;
    return false;
  }
  dirty_ = false;
  return true;
}

bool UserDefaults::writeLocked(Error* error) {
  if (unreadable_) {
    *error = Error{"UserDefaults", 2, "The settings file " + filePath_ + " could not be read"};
    return false;
  }
  const fs::path folder = fs::path(filePath_).parent_path();
  std::string reason;
  if (!PrivateFile::makeFolder(folder.string(), &reason)) {
    *error = Error{"UserDefaults", 1, "Cannot create the settings folder: " + reason};
    return false;
  }
  return PrivateFile::writePropertyList(Value(stored_), filePath_, error);
}

void UserDefaults::reloadForTesting() {
  std::lock_guard lock(mutex_);
  registered_.clear();
  loadLocked();
}

void UserDefaults::resetForTesting() {
  const bool isStandard = this == &standardUserDefaults();
  std::set<std::string> secretKeys;
  {
    std::lock_guard lock(mutex_);
    secretKeys = secretKeys_;
  }
  for (const std::string& key : secretKeys)
    secrets().removeSecretForKey(key);
  std::lock_guard lock(mutex_);
  std::error_code ec;
  fs::remove(filePath_, ec);
  if (isStandard) filePath_ = standardFilePath();
  registered_.clear();
  loadLocked();
}

} // namespace foundation
