/*
 * Holds a key and a secret as plain strings, both empty until they are given.
 */
#pragma once

#include <string>

namespace web {

// An application's key and secret for one service.
class OAConsumer {
public:
  OAConsumer() = default;
  OAConsumer(std::string key, std::string secret)
      : key_(std::move(key)), secret_(std::move(secret)) {}

  const std::string& key() const { return key_; }
  void setKey(std::string key) { key_ = std::move(key); }
  const std::string& secret() const { return secret_; }
  void setSecret(std::string secret) { secret_ = std::move(secret); }

  // Compares key and secret, so the same key with another secret is a different consumer.
  bool operator==(const OAConsumer&) const = default;

private:
  std::string key_;
  std::string secret_;
};

} // namespace web
