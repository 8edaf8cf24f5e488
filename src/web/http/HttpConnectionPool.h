#pragma once

#include "platform/foundation/RecursiveLock.h"
#include "web/http/HttpConnection.h"

#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace web {

// A connection that requests to one scheme, host and port take turns on.
struct HttpConnectionRecord {
  int id = 0;
  QString host;
  int port = 0; // 0 when the URL names none
  QString scheme;
  std::optional<uint32_t> request; // the request using it now; none while idle
  std::shared_ptr<HttpConnection> connection;
  std::optional<double> expires; // seconds on the pool's clock
};

using HttpConnectionRecordRef = std::shared_ptr<HttpConnectionRecord>;

// The persistent connections of the process, in the order they were made. Its lock also
// guards every record and the count of running request streams.
class HttpConnectionPool {
public:
  static HttpConnectionPool& shared();
  static double now();

  foundation::RecursiveLock& lock() { return lock_; }

  // Closes and drops the idle records whose time is up.
  void expirePersistentConnections();
  // The record a request to `url` uses: the one it used before when it still fits, else
  // the last idle one for the same scheme, host and port, else a new one. The record is
  // marked as the request's.
  HttpConnectionRecordRef recordForRequest(HttpConnectionRecordRef previous, const QUrl& url,
                                           uint32_t requestID);
  void remove(const HttpConnectionRecordRef& record);
  uint32_t nextRequestID();

  void adjustRunningRequestCount(int delta);
  int runningRequestCount();
  size_t recordCountForTesting();

private:
  static bool fits(const HttpConnectionRecord& record, const QUrl& url);

  foundation::RecursiveLock lock_;
  std::vector<HttpConnectionRecordRef> records_;
  int32_t nextConnectionNumberToCreate_ = 0;
  uint32_t nextRequestID_ = 0;
  int runningRequestCount_ = 0;
};

} // namespace web
