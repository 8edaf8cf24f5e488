/*
 * Hands out connection records to requests and drops them when they expire or are removed. A
 * record is idle while its request field is empty: recordForRequest() fills that field, and
 * expirePersistentConnections() spares the records that have it set. The lock is recursive because
 * recordForRequest() calls remove() while holding it.
 */
#include "web/http/HttpConnectionPool.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace web {

HttpConnectionPool& HttpConnectionPool::shared() {
  static HttpConnectionPool* pool = new HttpConnectionPool;
  return *pool;
}

double HttpConnectionPool::now() {
  using namespace std::chrono;
  // A steady clock, so a change of the system time neither ends a record early nor prolongs it.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool HttpConnectionPool::fits(const HttpConnectionRecord& record, const QUrl& url) {
  // QUrl gives -1 for a URL without a port, kept here as 0. An explicit 443 therefore does not
  // match an https URL that names no port.
  return record.host == url.host() && record.scheme == url.scheme() &&
         record.port == std::max(url.port(), 0);
}

void HttpConnectionPool::expirePersistentConnections() {
  std::lock_guard lock(lock_);
  const double t = now();
  std::erase_if(records_, [&](const HttpConnectionRecordRef& r) {
    // An idle record without an expiry time is dropped as well.
    if (r->request || (r->expires && *r->expires > t)) return false;
    if (r->connection) r->connection->close();
    return true;
  });
}

HttpConnectionRecordRef HttpConnectionPool::recordForRequest(HttpConnectionRecordRef previous,
                                                             const QUrl& url, uint32_t requestID) {
  std::lock_guard lock(lock_);
  HttpConnectionRecordRef chosen;
  if (previous) {
    if (fits(*previous, url)) {
      if (previous->expires && *previous->expires < now()) {
        remove(previous);
      } else {
        chosen = previous;
      }
    }
  }
  if (!chosen) {
    // There is no break, so a later match replaces an earlier one.
    for (const auto& record : records_)
      if (!record->request && fits(*record, url)) chosen = record;
  }
  if (!chosen) {
    chosen = std::make_shared<HttpConnectionRecord>();
    chosen->id = ++nextConnectionNumberToCreate_;
    chosen->host = url.host();
    chosen->port = std::max(url.port(), 0);
    chosen->scheme = url.scheme();
    records_.push_back(chosen);
  }
  // Marked under the lock, so the search above cannot give this record to another request as idle.
  chosen->request = requestID;
  return chosen;
}

void HttpConnectionPool::remove(const HttpConnectionRecordRef& record) {
  std::lock_guard lock(lock_);
  std::erase(records_, record);
}

uint32_t HttpConnectionPool::nextRequestID() {
  std::lock_guard lock(lock_);
  return ++nextRequestID_;
}

void HttpConnectionPool::adjustRunningRequestCount(int delta) {
  std::lock_guard lock(lock_);
  runningRequestCount_ += delta;
}

int HttpConnectionPool::runningRequestCount() {
  std::lock_guard lock(lock_);
  return runningRequestCount_;
}

size_t HttpConnectionPool::recordCountForTesting() {
  std::lock_guard lock(lock_);
  return records_.size();
}

} // namespace web
