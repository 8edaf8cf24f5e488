#include "WebTestSupport.h"
#include "support/LoopbackHttpServer.h"
#include "web/http/HttpOperationQueue.h"

#include <random>

using testsupport::LoopbackConnection;
using testsupport::LoopbackHttpServer;
using web::ASIHTTPRequest;
using webtest::RecordingDelegate;

namespace {

// Many short requests with cancels at random moments (waiting in the queue, from inside
// callbacks, from a timer) against a server that answers quickly, closes or resets:
// every request must end exactly once and say nothing after its end. Run under
// ThreadSanitizer by scripts/tsan-web.
TEST(HttpStormTest, EveryRequestEndsExactlyOnce) {
  webtest::clearProxyEnvironment();
  LoopbackHttpServer server([](LoopbackConnection& conn) {
    std::minstd_rand local(unsigned(conn.index()) * 7919u + 1u);
    while (auto r = conn.readRequest(3.0)) {
      const int pick = int(local() % 20);
      if (pick == 0) return conn.reset();
      if (pick == 1) conn.stall(0.02);
      if (pick == 2) return void(conn.respond(200, "bye " + r->target, "Connection: close\r\n"));
      conn.respond(pick == 3 ? 404 : 200, "ok " + r->target);
    }
  });

  constexpr int kRequests = 500;
  struct Entry {
    std::shared_ptr<ASIHTTPRequest> request;
    RecordingDelegate delegate;
  };
  std::vector<std::unique_ptr<Entry>> entries;
  std::mt19937 rng(20);
  for (int i = 0; i < kRequests; ++i) {
    auto entry = std::make_unique<Entry>();
    entry->request = ASIHTTPRequest::requestWithURL(
        QUrl(QString::fromStdString(server.url("/" + std::to_string(i)))));
    entry->request->setTimeOutSeconds(5.0);
    if (i % 3 == 0) entry->request->appendPostData(QByteArray(200 + i, 'b'));
    const int mode = int(rng() % 10);
    if (mode == 7) entry->delegate.onStarted = [](ASIHTTPRequest& r) { r.cancel(); };
    if (mode == 8) entry->delegate.onHeaders = [](ASIHTTPRequest& r) { r.cancel(); };
    entry->request->setDelegate(&entry->delegate);
    entry->request->setUploadProgressDelegate(&entry->delegate);
    entry->request->startAsynchronous();
    if (mode == 6) entry->request->cancel();
    if (mode == 9) {
      std::shared_ptr<ASIHTTPRequest> request = entry->request;
      foundation::MainThread::performAfter(double(rng() % 40) / 1000.0,
                                           [request] { request->cancel(); });
    }
    entries.push_back(std::move(entry));
  }
  const bool allEnded = webtest::waitUntil(
      [&] {
        return std::all_of(entries.begin(), entries.end(),
                           [](const auto& e) { return e->delegate.ended(); });
      },
      120.0);
  webtest::waitUntil([] { return false; }, 0.3);
  ASSERT_TRUE(allEnded);
  int finished = 0, cancelled = 0;
  for (const auto& e : entries) {
    EXPECT_EQ(e->delegate.finished + e->delegate.failed, 1);
    EXPECT_EQ(e->delegate.callsAfterEnd, 0);
    EXPECT_TRUE(e->request->isFinished());
    finished += e->delegate.finished;
    cancelled += webtest::errorCode(*e->request) == 4;
  }
  EXPECT_GT(finished, kRequests / 3);
  EXPECT_GT(cancelled, kRequests / 10);
  EXPECT_TRUE(webtest::waitUntil(
      [] { return web::HttpOperationQueue::sharedQueue().runningCount() == 0; }, 5.0));
}

} // namespace
