#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace foundation {

// Passwords and tokens, kept apart from the settings: in the desktop's secret store (the
// Secret Service or KWallet), or, where none answers or the one that answers cannot keep
// them, in a file of our own that only the user can read (0600 in a 0700 folder; the user
// is told once, since it is not encrypted). Values are cached after their first read.
//
// The desktop's store is reached through the main thread's event loop: use it from the
// main thread (other threads get cached values only). Setting LUMI_SECRET_STORE=file keeps the
// standard store to its file (tests, machines where the desktop's store must not be touched).
class SecretStore {
public:
  enum class Backend { Undecided, Keyring, File };

  // The application's store: service "Lumiscope Pro", fallback file
  // `$XDG_DATA_HOME/lumiscope/secrets/secrets.plist` (fallback ~/.local/share).
  static SecretStore& sharedSecretStore();
  static std::string standardFilePath();

  // `useKeyring` false keeps every secret in the file.
  SecretStore(std::string serviceName, std::string fallbackFilePath, bool useKeyring);
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;

  std::optional<std::string> secretForKey(const std::string& key);
  // False when the store refused it (the user denied access, the disk is full); the value
  // is then kept for this run only.
  bool setSecret(const std::string& value, const std::string& key);
  void removeSecretForKey(const std::string& key);

  // Where secrets go; decided by the first access.
  Backend backend();
  const std::string& fallbackFilePath() const { return filePath_; }

  // Forgets the cache and the decided backend: the next access reads again (a restart).
  void reloadForTesting();

private:
  enum class KeyringAnswer { Done, Missing, Unavailable, Failed };

  // False when the store cannot be reached from this thread.
  bool decideBackend();
  void fallBackToFile(const std::string& reason);
  KeyringAnswer keyringRead(const std::string& key, std::string* value);
  KeyringAnswer keyringWrite(const std::string& key, const std::string& value);
  KeyringAnswer keyringDelete(const std::string& key);
  std::map<std::string, std::string> readFile();
  // The file's value for `key`, if the file exists.
  std::optional<std::string> fileSecret(const std::string& key);
  bool writeFile(const std::map<std::string, std::string>& secrets);

  std::recursive_mutex mutex_;
  std::string service_;
  std::string filePath_;
  bool useKeyring_;
  Backend backend_ = Backend::Undecided;
  std::map<std::string, std::optional<std::string>> cache_;
};

} // namespace foundation
