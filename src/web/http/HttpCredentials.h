#pragma once

#include <memory>
#include <string>

namespace web {

// A user name and password (and the account domain of schemes that need one). Stores
// compare credentials by identity: the same object stored again replaces its record,
// equal but distinct objects are kept apart.
struct HttpCredentials {
  std::string username;
  std::string password;
  std::string domain;
};

using HttpCredentialsRef = std::shared_ptr<const HttpCredentials>;

} // namespace web
