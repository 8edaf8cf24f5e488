/*
 * Exercises the movement of bodies in both directions: decompression, size caps, time-outs and
 * rate limits, cancelling, upload progress, the limit on parallel requests, and the reuse and
 * retry of connections. Server scripts set the pace by stalling, reading slowly or closing, and
 * the tests compare the outcome with elapsed time, byte counts and the number of connections.
 * Uploads are paced through a small receive buffer on the server, so that the body cannot vanish
 * into system buffers at once. Numbers such as pauses, body sizes and limits depend on each other
 * and have to be changed together.
 */
#include "WebTestSupport.h"
#include "support/LoopbackHttpServer.h"
#include "web/http/HttpCookieJar.h"
#include "web/http/HttpCredentialStore.h"
#include "web/http/HttpOperationQueue.h"

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <thread>

using testsupport::LoopbackConnection;
using testsupport::LoopbackHttpServer;
using web::ASIHTTPRequest;
using webtest::RecordingDelegate;

namespace {

class ASIHTTPRequestTransferTest : public ::testing::Test {
protected:
  void SetUp() override {
    webtest::clearProxyEnvironment();
    web::HttpCookieJar::sharedJar().removeAllForTesting();
  }
  static std::shared_ptr<ASIHTTPRequest> request(const std::string& url) {
    return ASIHTTPRequest::requestWithURL(QUrl(QString::fromStdString(url)));
  }
};

// Limits what the server's system accepts before the script reads it. Without this a slow reader
// would hold the sender back much later.
LoopbackHttpServer::Options smallReceiveBuffer(int bytes) {
  LoopbackHttpServer::Options options;
  options.receiveBufferBytes = bytes;
  return options;
}

// The steady clock does not jump when the system time is set, so differences between two calls are
// true durations.
double seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// About a megabyte of gzip that inflates to a gigabyte of zeros.
std::string gzipBomb() {
  z_stream s{};
  // Window bits of 31 are zlib's 15 plus 16, which asks for a gzip wrapper. The lowest level and
  // the run-length strategy keep compressing a gigabyte of equal bytes quick.
  deflateInit2(&s, 1, Z_DEFLATED, 31, 9, Z_RLE);
  // One mebibyte of zeros is fed in 1024 times, so the whole gigabyte is never in memory.
  std::string zeros(1 << 20, '\0');
  std::string out;
  char buffer[1 << 16];
  for (int i = 0; i < 1024; ++i) {
    s.next_in = (Bytef*)zeros.data();
    s.avail_in = uInt(zeros.size());
    // A full output buffer (avail_out of 0) means deflate may have more to write, so it is called
    // again. Space left over means the piece of input has been used up.
    do {
      s.next_out = (Bytef*)buffer;
      s.avail_out = sizeof buffer;
      // Only the last piece, number 1023, finishes the stream and writes the gzip trailer.
      deflate(&s, i == 1023 ? Z_FINISH : Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - s.avail_out);
    } while (s.avail_out == 0);
  }
  deflateEnd(&s);
  return out;
}

TEST_F(ASIHTTPRequestTransferTest, CompressedBodiesInflateWithinTheirCap) {
  const std::string text = std::string(5000, 'x') + " the end";
  // 31 gives a gzip wrapper; below, 15 gives a zlib one and -15 bare deflate data.
  std::string gzip = webtest::compress(text, 31);
  std::string corrupt = gzip;
  // Damages the data in the middle, and the next step cuts 6 of the 8 trailer bytes (checksum and
  // length), so the body cannot pass as whole.
  corrupt[corrupt.size() / 2] ^= 0x5a;
  corrupt.resize(corrupt.size() - 6);
  struct Case {
    const char* name;
    std::string body;
    bool finished;
    std::optional<std::string> text;
    // The "zlib" case relies on this default: its body is announced as gzip although its wrapper
    // is zlib's, and it still has to inflate.
    std::string coding = "gzip";
  };
  const std::vector<Case> cases = {
      {"gzip", gzip, true, text},
      {"zlib", webtest::compress(text, 15), true, text},
      {"corrupt", corrupt, true, std::nullopt},
      {"a gigabyte of zeros", gzipBomb(), false, std::nullopt},
      // Sent unasked, in either of the shapes servers use for it.
      {"deflate in zlib", webtest::compress(text, 15), true, text, "deflate"},
      {"bare deflate", webtest::compress(text, -15), true, text, "deflate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server([&](LoopbackConnection& conn) {
      if (conn.readRequest()) conn.respond(200, c.body, "Content-Encoding: " + c.coding + "\r\n");
    });
    auto r = request(server.url());
    RecordingDelegate d;
    webtest::runToEnd(r, d, 20.0);
    // A body that does not inflate is still a finished request, only without text. Inflating past
    // the cap is a failure of the request.
    EXPECT_EQ(d.finished, c.finished ? 1 : 0);
    if (c.finished) {
      EXPECT_EQ(r->responseString(), c.text);
      EXPECT_EQ(r->rawResponseData().toStdString(), c.body) << "raw bytes stay as they came";
    } else {
      EXPECT_EQ(webtest::errorCode(*r), 1);
    }
  }
}

TEST_F(ASIHTTPRequestTransferTest, ResponseTextUsesTheDeclaredCharset) {
  const std::string utf8 = "caf\xc3\xa9";
  // Without a charset the bytes are read as Latin-1. So c3 becomes U+00C3 and a9 becomes U+00A9,
  // which in UTF-8 are c3 83 and c2 a9, as the second case expects.
  for (const auto& [contentType, expected] : std::vector<std::pair<std::string, std::string>>{
           {"application/json; charset=utf-8", "caf\xc3\xa9"},
           {"text/plain", "caf\xc3\x83\xc2\xa9"}}) {
    // The content type is captured by a name of its own because C++17 lambdas cannot capture a
    // structured binding.
    LoopbackHttpServer server([&, ct = contentType](LoopbackConnection& conn) {
      if (conn.readRequest()) conn.respond(200, utf8, "Content-Type: " + ct + "\r\n");
    });
    auto r = request(server.url());
    RecordingDelegate d;
    webtest::runToEnd(r, d);
    EXPECT_EQ(r->responseString(), expected) << contentType;
  }
}

TEST_F(ASIHTTPRequestTransferTest, OversizedRepliesFailInsteadOfFillingMemory) {
  // The first reply has a header of 70 KiB. The second announces 40,000,000 bytes and sends none
  // of them, so its announced length alone has to be enough to refuse it.
  for (const std::string& reply :
       {"HTTP/1.1 200 OK\r\nX-Big: " + std::string(70 * 1024, 'a') + "\r\n\r\n",
        std::string("HTTP/1.1 200 OK\r\nContent-Length: 40000000\r\n\r\n")}) {
    LoopbackHttpServer server([&](LoopbackConnection& conn) {
      if (conn.readRequest()) conn.send(reply);
      // Holds the connection open, so that its closing is not what ends the request at once.
      conn.stall(2.0);
    });
    auto r = request(server.url());
    RecordingDelegate d;
    webtest::runToEnd(r, d);
    EXPECT_EQ(d.failed, 1);
    EXPECT_EQ(webtest::errorCode(*r), 1);
  }
}

// The caller is told why: over the cap (one cap whether the body came plain or compressed)
// or cut short.
TEST_F(ASIHTTPRequestTransferTest, FailuresTellTheirReasonUnderOneCap) {
  // Zeros shrink to a small fraction of the cap, so the gzipped case can break it only by its
  // inflated size.
  const std::string fortyMegabytes(40'000'000, '0');
  struct Case {
    const char* name;
    std::string reply;
    std::string reason;
  };
  // The plain case sends no body and then closes, yet has to report its size and not a cut
  // connection: the announced length is judged first. The last case delivers 9 of its 100 bytes.
  const std::vector<Case> cases = {
      {"40 MB plain", "HTTP/1.1 200 OK\r\nContent-Length: 40000000\r\n\r\n",
       "the reply is larger than 32 MB"},
      {"40 MB gzipped",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
           std::to_string(webtest::compress(fortyMegabytes, 31).size()) + "\r\n\r\n" +
           webtest::compress(fortyMegabytes, 31),
       "the reply is larger than 32 MB"},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this",
       "the connection closed before the response was complete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server([&](LoopbackConnection& conn) {
      if (conn.readRequest()) conn.send(c.reply);
    });
    auto r = request(server.url());
    RecordingDelegate d;
    webtest::runToEnd(r, d, 20.0);
    EXPECT_EQ(d.failed, 1);
    EXPECT_EQ(webtest::errorCode(*r), 1);
    EXPECT_EQ(r->error()->message, "A connection failure occurred: " + c.reason);
  }
}

TEST_F(ASIHTTPRequestTransferTest, SilentServersTimeOut) {
  LoopbackHttpServer server([](LoopbackConnection& conn) {
    conn.readRequest();
    // Longer than either time-out below, so the client gives up before the server does.
    conn.stall(5.0);
  });
  auto plain = request(server.url());
  plain->setTimeOutSeconds(0.5);
  RecordingDelegate d1;
  double start = seconds();
  webtest::runToEnd(plain, d1);
  const double plainElapsed = seconds() - start;
  EXPECT_EQ(webtest::errorCode(*plain), 2);
  EXPECT_EQ(plain->error()->message, "The request timed out");
  EXPECT_GT(plainElapsed, 0.5);
  EXPECT_LT(plainElapsed, 2.0);

  // A body whose first buffer was never seen to leave is given half as long again.
  auto withBody = request(server.url());
  // With the extra half the limit is 0.5 + 0.25 = 0.75 s, the bound checked at the end.
  withBody->setTimeOutSeconds(0.5);
  withBody->appendPostData("small body");
  RecordingDelegate d2;
  start = seconds();
  webtest::runToEnd(withBody, d2);
  EXPECT_EQ(webtest::errorCode(*withBody), 2);
  EXPECT_GT(seconds() - start, 0.75);
}

TEST_F(ASIHTTPRequestTransferTest, ABodyThatTricklesInTimesOutButASteadyOneFinishes) {
  // One byte each 0.1 s: a thousand-byte body would take 100 s.
  LoopbackHttpServer trickling([](LoopbackConnection& conn) {
    if (!conn.readRequest() || !conn.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n"))
      return;
    // send fails once the client has hung up, which ends the loop long before its thousand rounds.
    for (int i = 0; i < 1000 && conn.send("x"); ++i)
      conn.stall(0.1);
  });
  auto slow = request(trickling.url());
  // About five bytes come in each 0.5 s. That is too few to count as activity, so the request
  // times out although it is never quite silent.
  slow->setTimeOutSeconds(0.5);
  RecordingDelegate d1;
  const double start = seconds();
  webtest::runToEnd(slow, d1);
  EXPECT_EQ(webtest::errorCode(*slow), 2);
  EXPECT_EQ(slow->error()->message, "The request timed out");
  EXPECT_LT(seconds() - start, 3.0);

  // Two kilobytes each 0.1 s keep a body of 40 KB going past the time-out.
  LoopbackHttpServer steady([](LoopbackConnection& conn) {
    if (!conn.readRequest() || !conn.send("HTTP/1.1 200 OK\r\nContent-Length: 40960\r\n\r\n"))
      return;
    // 20 pieces of 2048 bytes make exactly 40,960 and take about 2 s, four times the time-out. The
    // request finishes because each piece counts as activity.
    for (int i = 0; i < 20 && conn.send(std::string(2048, 'y')); ++i)
      conn.stall(0.1);
  });
  auto fine = request(steady.url());
  fine->setTimeOutSeconds(0.5);
  RecordingDelegate d2;
  webtest::runToEnd(fine, d2);
  EXPECT_EQ(d2.finished, 1);
  ASSERT_TRUE(fine->responseData());
  EXPECT_EQ(fine->responseData()->size(), 40960);
}

// A body that keeps just above the pace that counts as activity is never idle: it ends
// once it is slower than the lowest rate over a window, or than its size allows in all.
TEST_F(ASIHTTPRequestTransferTest, ABodyThatKeepsJustAbovePaceEndsOnItsLimits) {
  struct Case {
    const char* name;
    // The values are, in order, the lowest rate, the window it is measured over, the base time and
    // the rate that turns the size into extra time. Each case sets one pair and leaves the other
    // at zero, so that only one limit can end the transfer.
    web::HttpTransferLimits limits;
    std::string piece;
    const char* reason;
  };
  // 1,100 bytes each 0.45 s with a time-out of 0.5 s: never idle, but 2.4 KB/s.
  const std::vector<Case> cases = {
      {"over a window",
       {4000, 1.0, 0, 0},
       std::string(1100, 'w'),
       "The request timed out: the transfer was slower than 4000 bytes a second over 1 seconds"},
      // 20,000 bytes may take 0.5 s plus one more at 20 KB/s; they would take 8 s.
      {"as a whole",
       {0, 0, 0.5, 20000},
       std::string(1100, 'o'),
       "The request timed out: the transfer took longer than the 1.5 seconds allowed for its "
       "size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set by the test and read by the server's thread, hence atomic. It is declared before the
    // server so that it is destroyed after it.
    std::atomic<bool> stop{false};
    LoopbackHttpServer trickling([&stop, &c](LoopbackConnection& conn) {
      if (!conn.readRequest() || !conn.send("HTTP/1.1 200 OK\r\nContent-Length: 20000\r\n\r\n"))
        return;
      while (!stop && conn.send(c.piece))
        conn.stall(0.45);
    });
    auto r = request(trickling.url());
    r->setTimeOutSeconds(0.5);
    r->setTransferLimits(c.limits);
    // The request must end by a limit with code 2, the same code as an idle time-out; only the
    // message tells which limit it was.
    RecordingDelegate d;
    webtest::runToEnd(r, d);
    stop = true;
    EXPECT_EQ(d.failed, 1);
    EXPECT_EQ(webtest::errorCode(*r), 2);
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->message, c.reason);
  }
}

// An upload the server takes in a little at a time ends the same way, though each byte
// that leaves counts as activity.
TEST_F(ASIHTTPRequestTransferTest, AnUploadThatTricklesOutEndsOnItsLimits) {
  LoopbackHttpServer slowReader(
      [](LoopbackConnection& conn) {
        // 1024 bytes each 0.05 s is about 20 KB/s, a tenth of the 204,800 bytes a second demanded
        // below.
        conn.readSlowly(1024, 0.05);
        conn.readRequest(10.0);
      },
      smallReceiveBuffer(16 * 1024));
  auto r = request(slowReader.url("/upload"));
  // 8 MiB is more than the socket buffers are expected to hold, so sending has to wait for the
  // slow reader.
  r->appendPostData(QByteArray(8 << 20, 'u'));
  // Well above the window of 0.5 s, so the rate limit is reached before the idle time-out could
  // be.
  r->setTimeOutSeconds(5.0);
  r->setTransferLimits({200 * 1024, 0.5, 0, 0});
  RecordingDelegate d;
  webtest::runToEnd(r, d);
  EXPECT_EQ(d.failed, 1);
  ASSERT_TRUE(r->error());
  EXPECT_EQ(r->error()->message,
            "The request timed out: the transfer was slower than 204800 bytes a second over 0.5 "
            "seconds");
  EXPECT_LT(r->totalBytesSent(), uint64_t(8 << 20));
}

// Each chunk's size line is limited on its own: a long body may come in any number of them.
TEST_F(ASIHTTPRequestTransferTest, AChunkedBodyOfTwentyThousandOneByteChunksArrivesWhole) {
  std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    const char byte = char('a' + i % 26);
    // Each chunk takes 6 bytes for one byte of text, so 20,000 of them make 120,000 bytes on the
    // wire. The std::string is needed: adding a char to a literal would only move a pointer.
    reply += std::string("1\r\n") + byte + "\r\n";
    expected += byte;
  }
  reply += "0\r\n\r\n";
  LoopbackHttpServer server([&reply](LoopbackConnection& conn) {
    if (conn.readRequest()) conn.send(reply);
  });
  auto r = request(server.url());
  RecordingDelegate d;
  webtest::runToEnd(r, d);
  ASSERT_EQ(d.finished, 1) << (r->error() ? r->error()->message : "");
  EXPECT_EQ(r->responseString(), expected);
}

TEST_F(ASIHTTPRequestTransferTest, CancelEndsAtOnceAndNothingFollows) {
  LoopbackHttpServer server(
      [](LoopbackConnection& conn) {
        conn.readSlowly(16 * 1024, 0.02);
        conn.readRequest(10.0);
      },
      smallReceiveBuffer(16 * 1024));
  auto r = request(server.url("/upload"));
  r->appendPostData(QByteArray(8 << 20, 'u'));
  RecordingDelegate d;
  bool cancelReturned = false;
  // Runs inside the "started" callback, so the request is cancelled while its own code is still on
  // the stack. The lambda refers to locals that live until the test ends.
  d.onStarted = [&](ASIHTTPRequest& req) {
    // Cancelling from inside a callback: the failure arrives before cancel returns.
    req.cancel();
    EXPECT_EQ(d.failed, 1);
    // A second cancel changes nothing: the failure count is still 1 at the end of the test.
    req.cancel();
    cancelReturned = true;
  };
  webtest::runToEnd(r, d);
  // Gives callbacks that were already queued time to arrive; callsAfterEnd would count them.
  webtest::waitUntil([] { return false; }, 0.3);
  EXPECT_TRUE(cancelReturned);
  EXPECT_EQ(d.failed, 1);
  EXPECT_EQ(d.finished, 0);
  EXPECT_EQ(webtest::errorCode(*r), 4);
  EXPECT_EQ(r->error()->message, "The request was cancelled");
  EXPECT_EQ(d.callsAfterEnd, 0);
  EXPECT_TRUE(r->isFinished());
}

TEST_F(ASIHTTPRequestTransferTest, CancelDuringUploadStopsProgress) {
  LoopbackHttpServer server(
      [](LoopbackConnection& conn) {
        conn.readSlowly(16 * 1024, 0.01);
        conn.readRequest(10.0);
      },
      smallReceiveBuffer(16 * 1024));
  auto r = request(server.url("/upload"));
  // At 16 KiB each 0.01 s the server needs about 10 s for 16 MiB, so much of the body is still
  // unsent when the cancel comes.
  r->appendPostData(QByteArray(16 << 20, 'u'));
  RecordingDelegate d;
  // Started by hand, because runToEnd would return only after the end and leave no moment to
  // cancel.
  r->setDelegate(&d);
  r->setUploadProgressDelegate(&d);
  r->startAsynchronous();
  // Two reports show that the upload is really moving before it is cancelled.
  ASSERT_TRUE(webtest::waitUntil([&] { return d.sentAmounts.size() >= 2; }, 10.0));
  r->cancel();
  EXPECT_EQ(d.failed, 1) << "cancel on the main thread reports before it returns";
  webtest::waitUntil([] { return false; }, 0.6);
  EXPECT_EQ(d.callsAfterEnd, 0);
  EXPECT_EQ(webtest::errorCode(*r), 4);
}

TEST_F(ASIHTTPRequestTransferTest, UploadProgressRisesToTheBodySize) {
  LoopbackHttpServer server(
      [](LoopbackConnection& conn) {
        // 32 KiB each 0.005 s takes in the 12 MiB in about 2 s, slow enough for several reports
        // and far inside the 30 s allowed.
        conn.readSlowly(32 * 1024, 0.005);
        if (conn.readRequest(20.0)) conn.respond(200, "stored");
      },
      smallReceiveBuffer(32 * 1024));
  // Large enough that the system's send buffer, which the first measurement sees, is
  // well under half of it.
  const int size = 12 << 20;
  auto r = request(server.url("/upload"));
  r->appendPostData(QByteArray(size, 'p'));
  RecordingDelegate d;
  webtest::runToEnd(r, d, 30.0);
  ASSERT_EQ(d.finished, 1);
  EXPECT_GE(d.sentAmounts.size(), 3u) << "reports come while the body leaves";
  for (int64_t amount : d.sentAmounts)
    EXPECT_GT(amount, 0);
  EXPECT_EQ(d.totalSent(), d.uploadSize) << "the reports add up to the size announced";
  // The announced size may be smaller than the body, because what the first measurement finds in
  // the send buffer is left out of it. The reports add up to that smaller figure, while
  // totalBytesSent counts the whole body.
  EXPECT_GT(d.uploadSize, size / 2);
  EXPECT_LE(d.uploadSize, size);
  EXPECT_DOUBLE_EQ(d.lastValue, 1.0);
  EXPECT_EQ(r->totalBytesSent(), uint64_t(size));
}

TEST_F(ASIHTTPRequestTransferTest, AtMostFourRequestsRunAtOnce) {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  LoopbackHttpServer server([&](LoopbackConnection& conn) {
    while (conn.readRequest(2.0)) {
      // Counts the requests being served at this moment; each connection's script may run beside
      // the others.
      const int now = ++inside;
      int seen = most.load();
      // Raises the maximum without a lock. When another thread was quicker, the failed exchange
      // reloads seen: with now 3 and seen 2, if 4 has been stored meanwhile, seen becomes 4 and
      // the loop ends without lowering it.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      // Keeps each request inside long enough for the others to overlap with it.
      conn.stall(0.15);
      // Has to come before the reply. The client may start its next request as soon as it has the
      // answer, and a late decrement could then count five at once.
      --inside;
      conn.respond(200, "ok");
    }
  });
  std::vector<std::shared_ptr<ASIHTTPRequest>> requests;
  // Sized once and not grown, since the requests hold pointers to its elements.
  std::vector<RecordingDelegate> delegates(7);
  for (int i = 0; i < 7; ++i) {
    requests.push_back(request(server.url("/" + std::to_string(i))));
    requests.back()->setDelegate(&delegates[i]);
    requests.back()->startAsynchronous();
  }
  // A request still waiting in the queue ends at once when cancelled, without a connection.
  requests[6]->cancel();
  // Requests 0 to 3 take the four places, so number 6 is still waiting and its failure is reported
  // before cancel returns.
  EXPECT_EQ(delegates[6].failed, 1);
  int queueMost = 0;
  ASSERT_TRUE(webtest::waitUntil(
      [&] {
        // Samples the queue's own count each time the condition is tested, as a second view beside
        // the server's.
        queueMost = std::max(queueMost, web::HttpOperationQueue::sharedQueue().runningCount());
        return std::all_of(delegates.begin(), delegates.end(), [](auto& d) { return d.ended(); });
      },
      20.0));
  // Exactly 4, not merely at most: the queue also has to use all its places.
  EXPECT_EQ(most.load(), 4);
  EXPECT_LE(queueMost, 4);
  // Seven were started and the cancelled one never reached the server.
  EXPECT_EQ(server.requests().size(), 6u);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(delegates[i].finished, 1);
}

TEST_F(ASIHTTPRequestTransferTest, ConnectionsAreReusedByTheServersRules) {
  struct Case {
    const char* name;
    std::string headers;
    int connections;
  };
  // Three requests over one connection give a count of 1; one connection each gives 3. A max of 5
  // is already too low for the client to keep the connection, while 100 is not.
  const std::vector<Case> cases = {
      {"no keep-alive header", "", 1},
      {"keep-alive max above 5", "Keep-Alive: timeout=15, max=100\r\n", 1},
      {"keep-alive max 5", "Keep-Alive: timeout=15, max=5\r\n", 3},
      {"connection close", "Connection: close\r\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server([&](LoopbackConnection& conn) {
      // The script goes on reading whatever headers it sent, so with max=5 it is the client that
      // gives up the connection.
      while (conn.readRequest(2.0))
        conn.respond(200, "ok", c.headers);
    });
    for (int i = 0; i < 3; ++i) {
      auto r = request(server.url("/" + std::to_string(i)));
      RecordingDelegate d;
      webtest::runToEnd(r, d);
      EXPECT_EQ(d.finished, 1);
    }
    EXPECT_EQ(server.connectionCount(), c.connections);
  }
}

TEST_F(ASIHTTPRequestTransferTest, IdleConnectionsExpireAfterTheServersTimeout) {
  LoopbackHttpServer server([](LoopbackConnection& conn) {
    // The server waits 3 s, longer than the longest pause, so it is not the side that ends the
    // idle connection.
    while (conn.readRequest(3.0))
      conn.respond(200, "ok", "Keep-Alive: timeout=1, max=100\r\n");
  });
  // The first request opens a connection, the second comes after 0.2 s and reuses it, and the
  // third comes after 1.3 s, past the announced second, and opens another.
  for (double pause : {0.0, 0.2, 1.3}) {
    webtest::waitUntil([] { return false; }, pause);
    auto r = request(server.url());
    RecordingDelegate d;
    webtest::runToEnd(r, d);
    EXPECT_EQ(d.finished, 1);
  }
  EXPECT_EQ(server.connectionCount(), 2) << "reused within the second, not after it";
}

TEST_F(ASIHTTPRequestTransferTest, StaleConnectionsAreRetriedOnceOnAFreshOne) {
  for (bool secondAttemptFails : {false, true}) {
    SCOPED_TRACE(secondAttemptFails);
    LoopbackHttpServer server([&](LoopbackConnection& conn) {
      // The first connection serves one request and fails the next; any later connection is the
      // retry.
      if (conn.index() == 0) {
        if (conn.readRequest()) conn.respond(200, "first");
        // The server gives up the idle connection the moment the next request comes.
        if (conn.readRequest()) conn.reset();
      } else if (conn.readRequest()) {
        if (secondAttemptFails)
          conn.close();
        else
          conn.respond(200, "second");
      }
    });
    auto first = request(server.url("/1"));
    RecordingDelegate d1;
    webtest::runToEnd(first, d1);
    auto second = request(server.url("/2"));
    // A PUT with a body, so the retry is tested on a request that has something to send again.
    second->setRequestMethod("PUT");
    second->appendPostData("same body");
    RecordingDelegate d2;
    webtest::runToEnd(second, d2);
    const auto seen = server.requests();
    // The request for /1, the one for /2 on the stale connection, and /2 again on the fresh one. A
    // second retry would make it 4.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].body, "same body");
    EXPECT_EQ(seen[2].body, "same body") << "the retry sends the body again";
    // The count is 1 in both rounds: a failure on the fresh connection is reported and not tried
    // again.
    EXPECT_EQ(second->retryCount(), 1u);
    if (secondAttemptFails) {
      EXPECT_EQ(webtest::errorCode(*second), 1);
      // With the reason the transport gave (its wording depends on how the socket ended).
      EXPECT_EQ(second->error()->message.rfind("A connection failure occurred: ", 0), 0u)
          << second->error()->message;
    } else {
      EXPECT_EQ(d2.finished, 1);
      EXPECT_EQ(second->responseString(), "second");
    }
  }
}

} // namespace
