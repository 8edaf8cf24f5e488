#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace foundation {

class SecretStore;

// Persistent settings: a dictionary kept in a binary property-list file, over a set
// of registered fallback values that are never written. Getters fall back to 0, false
// or empty when a key is missing or holds an unsuitable type. Changes are written by
// synchronize() (atomically), and once more when the object goes away if unsaved.
// A file found damaged is set aside (".damaged"); one that cannot be read at all is left
// in place and never written over in that run. A failed write is reported once per run.
// The file is private to its user (0600 in a 0700 folder). Keys registered as secret
// (passwords, tokens) never reach it: their values live in a SecretStore. Thread-safe,
// but secrets are read and written on the main thread (see SecretStore).
class UserDefaults {
public:
  // The file `$XDG_CONFIG_HOME/lumiscope/defaults.plist` (fallback ~/.config).
  static UserDefaults& standardUserDefaults();
  static std::string standardFilePath();

  // Secrets go to `secrets`, or to the shared store when none is given.
  explicit UserDefaults(std::string filePath, SecretStore* secrets = nullptr);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  const std::string& filePath() const { return filePath_; }

  // Merged into the registered values; later registrations win.
  void registerDefaults(const Dictionary& defaults);

  // From now on these keys' values are kept in the secret store (as text); values of them
  // found in the file are moved there and the file is saved without them.
  void registerSecretKeys(const std::vector<std::string>& keys);
  bool isSecretKey(const std::string& key) const;

  // Stored value, else registered value, else nothing.
  std::optional<Value> objectForKey(const std::string& key) const;
  bool hasKey(const std::string& key) const { return objectForKey(key).has_value(); }
  std::string stringForKey(const std::string& key) const; // numbers give their text
  int64_t integerForKey(const std::string& key) const;
  float floatForKey(const std::string& key) const;
  double doubleForKey(const std::string& key) const;
  bool boolForKey(const std::string& key) const; // also "YES"/"true"/non-zero text
  Dictionary dictionaryForKey(const std::string& key) const;
  Array arrayForKey(const std::string& key) const;

  // A null value removes the key. A value that a property list cannot hold (see
  // PropertyList) is refused with a line on standard error; the key keeps its value.
  void setObject(Value value, const std::string& key);
  void setString(const std::string& value, const std::string& key) { setObject(value, key); }
  void setInteger(int64_t value, const std::string& key) { setObject(Value(value), key); }
  void setFloat(float value, const std::string& key) { setObject(Value(value), key); }
  void setDouble(double value, const std::string& key) { setObject(Value(value), key); }
  void setBool(bool value, const std::string& key) { setObject(Value(value), key); }
  void removeObjectForKey(const std::string& key);

  // The stored values (registered ones and secrets not included).
  Dictionary dictionaryRepresentation() const;

  // Writes the stored values when they changed since the last write.
  bool synchronize(Error* error = nullptr);

  // Forgets registered and unsaved values and reads the file again: a restart.
  void reloadForTesting();
  // Forgets everything, deletes the file and points the standard object at the
  // current environment's file (tests change XDG_CONFIG_HOME).
  void resetForTesting();

private:
  void loadLocked();
  bool writeLocked(Error* error);
  SecretStore& secrets() const;
  void moveSecretsOutOfFile(const std::vector<std::string>& keys);

  mutable std::mutex mutex_;
  std::string filePath_;
  SecretStore* secrets_;
  std::set<std::string> secretKeys_;
  Dictionary stored_;
  Dictionary registered_;
  bool dirty_ = false;
  bool unreadable_ = false;
  bool writeFailureReported_ = false;
};

} // namespace foundation
