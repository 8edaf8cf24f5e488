#include "web/http/HttpConnectionPool.h"

#include <gtest/gtest.h>

#include <mutex>

using web::HttpConnectionPool;

namespace {

TEST(HttpConnectionPoolTest, TheLastIdleRecordForTheOriginIsReused) {
  auto& pool = HttpConnectionPool::shared();
  const QUrl url("http://pool.test:81/a");
  const uint32_t first = pool.nextRequestID(), second = pool.nextRequestID(),
                 third = pool.nextRequestID();
  auto a = pool.recordForRequest(nullptr, url, first);
  auto b = pool.recordForRequest(nullptr, url, second);
  ASSERT_NE(a, b) << "a busy record is not shared";
  {
    std::lock_guard lock(pool.lock());
    for (auto& record : {a, b}) {
      record->request.reset();
      record->expires = HttpConnectionPool::now() + 60;
    }
  }
  EXPECT_EQ(pool.recordForRequest(nullptr, QUrl("http://pool.test:81/other"), third), b);
  EXPECT_NE(pool.recordForRequest(nullptr, QUrl("http://pool.test/a"), third), a) << "another port";
  {
    std::lock_guard lock(pool.lock());
    a->expires = HttpConnectionPool::now() - 1;
  }
  pool.expirePersistentConnections();
  EXPECT_NE(pool.recordForRequest(nullptr, url, third), a) << "an expired record is gone";
}

} // namespace
