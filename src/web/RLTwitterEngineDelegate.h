#pragma once

#include "web/JsonValue.h"
#include "web/OAToken.h"
#include "web/RLTwitterError.h"

#include <string>
#include <vector>

namespace web {

// What the Twitter client engine tells its owner, on the main thread, each naming the
// connection it is about. For one request: connectionStarted, then requestSucceeded with
// the parsed results or requestFailed, then connectionFinished. Every operation is
// optional.
class RLTwitterEngineDelegate {
public:
  virtual ~RLTwitterEngineDelegate() = default;
  virtual void connectionStarted(const std::string& identifier) {}
  virtual void requestSucceeded(const std::string& identifier) {}
  virtual void requestFailed(const std::string& identifier, const RLTwitterError& error) {}
  virtual void statusesReceived(const std::vector<JsonValue>& statuses,
                                const std::string& identifier) {}
  virtual void accessTokenReceived(const OAToken& token, const std::string& identifier) {}
  virtual void connectionFinished(const std::string& identifier) {}
};

} // namespace web
