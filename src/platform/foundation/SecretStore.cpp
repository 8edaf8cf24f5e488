#include "platform/foundation/SecretStore.h"

#include "platform/foundation/PrivateFile.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserNotices.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace foundation {

namespace {

// Long enough for the user to answer the desktop's unlock prompt.
constexpr int kKeyringTimeoutMilliseconds = 120000;
constexpr const char* kProbeKey = "lumiscope.secret-store-probe";

std::string dataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg; // relative values are invalid and ignored
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/share";
}

bool onApplicationThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// Runs a keychain job to its end in a local event loop; false when it did not end in time.
bool runToEnd(QKeychain::Job& job) {
  job.setAutoDelete(false);
  QEventLoop loop;
  bool ended = false;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
    ended = true;
    loop.quit();
  });
  QTimer::singleShot(kKeyringTimeoutMilliseconds, &loop, &QEventLoop::quit);
  job.start();
  if (!ended) loop.exec(QEventLoop::ExcludeUserInputEvents);
  return ended;
}

} // namespace

SecretStore& SecretStore::sharedSecretStore() {
  static SecretStore store("Lumiscope Pro", standardFilePath(),
                           std::getenv("LUMI_SECRET_STORE") == nullptr ||
                               std::string(std::getenv("LUMI_SECRET_STORE")) != "file");
  return store;
}

std::string SecretStore::standardFilePath() {
  return dataHome() + "/lumiscope/secrets/secrets.plist";
}

SecretStore::SecretStore(std::string serviceName, std::string fallbackFilePath, bool useKeyring)
    : service_(std::move(serviceName)), filePath_(std::move(fallbackFilePath)),
      useKeyring_(useKeyring) {}

SecretStore::Backend SecretStore::backend() {
  std::lock_guard lock(mutex_);
  decideBackend();
  return backend_;
}

bool SecretStore::decideBackend() {
  if (backend_ == Backend::Undecided && !useKeyring_)
    fallBackToFile("the desktop's secret store is not to be used");
  if (backend_ == Backend::File) return true;
  // The desktop's store answers through the main thread's event loop. Another thread gets
  // what was cached, and the backend stays undecided until the main thread asks.
  if (!onApplicationThread()) {
    std::fprintf(stderr, "Lumiscope Pro: secrets are read and written on the main thread only\n");
    return false;
  }
  if (backend_ == Backend::Keyring) return true;
  std::string ignored;
  const KeyringAnswer answer = keyringRead(kProbeKey, &ignored);
  // A refusal (a locked store whose prompt was dismissed) is no reason to write secrets
  // unencrypted: the store stays the desktop's and asks again next time.
  if (answer == KeyringAnswer::Unavailable)
    fallBackToFile("no secret service answers");
  else
    backend_ = Backend::Keyring;
  return true;
}

void SecretStore::fallBackToFile(const std::string& reason) {
  backend_ = Backend::File;
  const std::string notice = reason + "; passwords and tokens are stored unencrypted in " +
                             filePath_ + ", readable only by you";
  // Chosen in the settings, it is no news; found out, the user must hear of it.
  if (useKeyring_)
    UserNotices::post(notice);
  else
    std::fprintf(stderr, "Lumiscope Pro: %s\n", notice.c_str());
}

std::optional<std::string> SecretStore::secretForKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (auto cached = cache_.find(key); cached != cache_.end()) return cached->second;
  if (!decideBackend()) return std::nullopt;
  std::optional<std::string> value;
  if (backend_ == Backend::File) {
    const auto secrets = readFile();
    if (auto found = secrets.find(key); found != secrets.end()) value = found->second;
  } else {
    std::string text;
    const KeyringAnswer answer = keyringRead(key, &text);
    if (answer == KeyringAnswer::Done) value = text;
    // A refusal is not remembered: the next read asks again.
    if (answer == KeyringAnswer::Failed) return std::nullopt;
    // Kept in the file in an earlier run, when the store could not take it.
    if (answer == KeyringAnswer::Missing) value = fileSecret(key);
  }
  cache_[key] = value;
  return value;
}

bool SecretStore::setSecret(const std::string& value, const std::string& key) {
  std::lock_guard lock(mutex_);
  cache_[key] = value;
  if (!decideBackend()) return false;
  if (backend_ == Backend::Keyring) {
    const KeyringAnswer answer = keyringWrite(key, value);
    if (answer != KeyringAnswer::Unavailable) return answer == KeyringAnswer::Done;
    // The service answers but cannot keep anything (no keyring to write to and no way to
    // ask for one, as in a remote session): the sign-in would be lost at the next start.
    fallBackToFile("the desktop's secret store cannot keep secrets");
  }
  auto secrets = readFile();
  secrets[key] = value;
  return writeFile(secrets);
}

void SecretStore::removeSecretForKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  cache_[key] = std::nullopt;
  if (!decideBackend()) return;
  if (backend_ == Backend::Keyring) {
    keyringDelete(key);
    // A copy an earlier run left in the file must not come back.
    std::error_code ec;
    if (!fs::exists(filePath_, ec)) return;
  }
  auto secrets = readFile();
  if (secrets.erase(key) > 0) writeFile(secrets);
}

void SecretStore::reloadForTesting() {
  std::lock_guard lock(mutex_);
  cache_.clear();
  backend_ = Backend::Undecided;
}

// ---- the desktop's secret store ------------------------------------------------------

namespace {

template <typename Answer> Answer answerOf(QKeychain::Job& job, bool ended) {
  if (!ended) return Answer::Failed;
  switch (job.error()) {
  case QKeychain::NoError:
    return Answer::Done;
  case QKeychain::EntryNotFound:
    return Answer::Missing;
  case QKeychain::NoBackendAvailable:
  case QKeychain::NotImplemented:
  case QKeychain::OtherError: // no session bus, no service behind the name
    return Answer::Unavailable;
  default:
    return Answer::Failed;
  }
}

void reportFailure(const char* what, const std::string& key, QKeychain::Job& job, bool ended) {
  std::fprintf(stderr, "Lumiscope Pro: the secret store could not %s \"%s\": %s\n", what,
               key.c_str(),
               ended ? job.errorString().toUtf8().constData() : "it did not answer in time");
}

} // namespace

SecretStore::KeyringAnswer SecretStore::keyringRead(const std::string& key, std::string* value) {
  QKeychain::ReadPasswordJob job(QString::fromStdString(service_));
  job.setKey(QString::fromStdString(key));
  const bool ended = runToEnd(job);
  const auto answer = answerOf<KeyringAnswer>(job, ended);
  if (answer == KeyringAnswer::Done) *value = job.binaryData().toStdString();
  if (answer == KeyringAnswer::Failed) reportFailure("read", key, job, ended);
  return answer;
}

SecretStore::KeyringAnswer SecretStore::keyringWrite(const std::string& key,
                                                     const std::string& value) {
  QKeychain::WritePasswordJob job(QString::fromStdString(service_));
  job.setKey(QString::fromStdString(key));
  job.setBinaryData(QByteArray::fromStdString(value));
  const bool ended = runToEnd(job);
  const auto answer = answerOf<KeyringAnswer>(job, ended);
  if (answer != KeyringAnswer::Done) reportFailure("keep", key, job, ended);
  return answer;
}

SecretStore::KeyringAnswer SecretStore::keyringDelete(const std::string& key) {
  QKeychain::DeletePasswordJob job(QString::fromStdString(service_));
  job.setKey(QString::fromStdString(key));
  const bool ended = runToEnd(job);
  const auto answer = answerOf<KeyringAnswer>(job, ended);
  if (answer != KeyringAnswer::Done && answer != KeyringAnswer::Missing)
    reportFailure("remove", key, job, ended);
  return answer;
}

// ---- the file of our own -----------------------------------------------------------------

std::optional<std::string> SecretStore::fileSecret(const std::string& key) {
  std::error_code ec;
  if (!fs::exists(filePath_, ec)) return std::nullopt;
  const auto secrets = readFile();
  if (auto found = secrets.find(key); found != secrets.end()) return found->second;
  return std::nullopt;
}

std::map<std::string, std::string> SecretStore::readFile() {
  std::map<std::string, std::string> secrets;
  std::error_code ec;
  if (!fs::exists(filePath_, ec)) return secrets;
  PrivateFile::restrictToOwner(filePath_);
  Error error;
  const std::optional<Value> root = PropertyList::readFile(filePath_, &error);
  if (!root || !root->isDictionary()) {
    std::fprintf(stderr, "Lumiscope Pro: the secrets file %s cannot be read: %s\n",
                 filePath_.c_str(), root ? "not a dictionary" : error.message.c_str());
    return secrets;
  }
  for (const auto& [key, value] : *root->asDictionary())
    if (const std::string* text = value.asString()) secrets.emplace(key, *text);
  return secrets;
}

bool SecretStore::writeFile(const std::map<std::string, std::string>& secrets) {
  std::string reason;
  if (!PrivateFile::makeFolder(fs::path(filePath_).parent_path().string(), &reason)) {
    std::fprintf(stderr, "Lumiscope Pro: %s; secrets are kept for this run only\n", reason.c_str());
    return false;
  }
  Dictionary dictionary;
  for (const auto& [key, value] : secrets)
    dictionary.emplace(key, value);
  Error error;
  if (!PrivateFile::writePropertyList(Value(std::move(dictionary)), filePath_, &error)) {
    std::fprintf(stderr, "Lumiscope Pro: %s; secrets are kept for this run only\n",
                 error.message.c_str());
    return false;
  }
  return true;
}

} // namespace foundation
