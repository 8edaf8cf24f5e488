/*
 * Runs requests against a scripted server on the loopback interface and checks both what the
 * caller's delegate hears and what reached the wire. A test scripts the server with a lambda,
 * drives the request to its end with webtest::runToEnd and a RecordingDelegate, then compares
 * callback counts, the response or error, and the requests the server recorded. Tests that act
 * between start and end set the delegate and start the request by hand. The cookie jar, credential
 * store and proxy environment are shared by the whole process, so the fixture empties them before
 * each test.
 */
#include "WebTestSupport.h"
#include "support/LoopbackHttpServer.h"
#include "web/http/HttpCookieJar.h"
#include "web/http/HttpCredentialStore.h"
#include "web/http/HttpOperationQueue.h"

#include <QByteArray>

#include <atomic>
#include <stdexcept>
#include <thread>

using testsupport::LoopbackConnection;
using testsupport::LoopbackHttpServer;
using web::ASIHTTPRequest;
using webtest::RecordingDelegate;

namespace {

class ASIHTTPRequestTest : public ::testing::Test {
protected:
  // A proxy variable left in the environment could divert requests away from the loopback server,
  // and cookies or credentials kept from another test could add headers to this one's.
  void SetUp() override {
    webtest::clearProxyEnvironment();
    web::HttpCookieJar::sharedJar().removeAllForTesting();
    web::HttpCredentialStore::shared().removeAllForTesting();
  }
  static std::shared_ptr<ASIHTTPRequest> request(const std::string& url) {
    return ASIHTTPRequest::requestWithURL(QUrl(QString::fromStdString(url)));
  }
};

TEST_F(ASIHTTPRequestTest, FreshRequestCarriesTheDefaults) {
  // The request is built but not started, so nothing has to listen at this address.
  auto r = request("http://127.0.0.1/");
  EXPECT_EQ(r->timeOutSeconds(), 10.0);
  EXPECT_EQ(r->requestMethod(), "GET");
  EXPECT_EQ(r->persistentConnectionTimeoutSeconds(), 60.0);
}

// Each body framing a server may use reads back the same text.
TEST_F(ASIHTTPRequestTest, ReadsEveryBodyFraming) {
  struct Case {
    const char* name;
    std::string reply;
    std::string method;
    std::string expected;
  };
  // The chunked reply carries 3 bytes "hel" and 2 bytes "lo". Its chunk extension (;x=y) and its
  // trailer (T: 1) must not show up in the text. The two replies without a length have only the
  // closing of the connection to mark their end. HEAD announces 99 bytes that never come, so a
  // client that waited for them would not finish.
  const std::vector<Case> cases = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "GET", "hello"},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2;x=y\r\nlo\r\n0\r\nT: "
       "1\r\n\r\n",
       "GET", "hello"},
      {"until close", "HTTP/1.1 200 OK\r\n\r\nhello", "GET", "hello"},
      {"HTTP/1.0", "HTTP/1.0 200 OK\r\n\r\nhello", "GET", "hello"},
      {"interim 100 first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "GET",
       "hello"},
      {"204 has no body", "HTTP/1.1 204 No Content\r\n\r\n", "GET", ""},
      {"HEAD has no body", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n", "HEAD", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server([&](LoopbackConnection& conn) {
      if (conn.readRequest()) conn.send(c.reply);
    });
    auto r = request(server.url("/text"));
    r->setRequestMethod(c.method);
    RecordingDelegate d;
    webtest::runToEnd(r, d);
    EXPECT_EQ(d.finished, 1);
    // Integer division lets 200 and 204 both pass as 2.
    EXPECT_EQ(r->responseStatusCode() / 100, 2);
    // value_or tells a missing string from an empty one: the 204 and HEAD cases must give "", not
    // no value.
    EXPECT_EQ(r->responseString().value_or("<none>"), c.expected);
    EXPECT_EQ(d.calls.front(), "started");
  }
}

// An HTTP error status is still a complete answer, so it arrives through the finished callback
// with its body readable. Callers have to look at the status code themselves.
TEST_F(ASIHTTPRequestTest, ErrorStatusesFinishWithTheirStatus) {
  for (int status : {404, 500}) {
    LoopbackHttpServer server([&](LoopbackConnection& conn) {
      if (conn.readRequest()) conn.respond(status, "{\"error\":\"no\"}");
    });
    auto r = request(server.url());
    RecordingDelegate d;
    webtest::runToEnd(r, d);
    EXPECT_EQ(d.finished, 1);
    EXPECT_EQ(d.failed, 0);
    EXPECT_EQ(r->responseStatusCode(), status);
    EXPECT_EQ(r->responseString(), "{\"error\":\"no\"}");
  }
}

TEST_F(ASIHTTPRequestTest, ARequestRunsOnce) {
  LoopbackHttpServer server([](LoopbackConnection& conn) {
    // The script keeps answering, so a request wrongly sent a second time would succeed and be
    // counted below.
    while (conn.readRequest(1.0))
      conn.respond(200, "ok");
  });
  auto twice = request(server.url());
  RecordingDelegate d;
  twice->setDelegate(&d);
  twice->startAsynchronous();
  twice->startAsynchronous();
  ASSERT_TRUE(webtest::waitUntil([&] { return d.ended(); }));
  // The first repeat came while the request was under way; this one comes after its end. Neither
  // may send anything.
  twice->startAsynchronous();
  // A condition that never holds makes this a plain wait of 0.2 s, time enough for an unwanted
  // second run to show itself.
  webtest::waitUntil([] { return false; }, 0.2);
  EXPECT_EQ(d.finished, 1);
  EXPECT_EQ(server.requests().size(), 1u);

  auto cancelledFirst = request(server.url());
  RecordingDelegate c;
  cancelledFirst->setDelegate(&c);
  cancelledFirst->cancel();
  // Cancelling a request that was never started reports the failure before cancel returns; no
  // waiting is needed.
  EXPECT_EQ(c.failed, 1);
  cancelledFirst->startAsynchronous();
  webtest::waitUntil([] { return false; }, 0.2);
  // The failure stays the single call: the later start does not even report "started".
  EXPECT_EQ(c.calls.size(), 1u);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ASIHTTPRequestTest, AProgressDelegateThatThrowsCostsOnlyThatReport) {
  struct Throwing : RecordingDelegate {
    int reports = 0;
    void requestDidSendBytes(ASIHTTPRequest&, int64_t) override {
      // Counted before the throw, so that the test can tell the callback was reached.
      ++reports;
      throw std::runtime_error("panel bug");
    }
  };
  LoopbackHttpServer server([](LoopbackConnection& conn) {
    if (conn.readRequest()) conn.respond(200, "ok");
  });
  auto r = request(server.url());
  // Progress is reported for bytes sent, so the request needs a body.
  r->appendPostData(QByteArray(5000, 'x'));
  Throwing d;
  webtest::runToEnd(r, d);
  EXPECT_EQ(d.finished, 1);
  EXPECT_GE(d.reports, 1);
}

TEST_F(ASIHTTPRequestTest, BadUrlsFailWithUnableToCreateRequest) {
  // In turn: nothing at all, a scheme that is not HTTP, no host, and text that is no absolute URL.
  // Building the request succeeds for each; the error comes through the delegate once it runs.
  for (const char* url : {"", "ftp://127.0.0.1/file", "http://", "not a url"}) {
    SCOPED_TRACE(url);
    auto r = request(url);
    RecordingDelegate d;
    webtest::runToEnd(r, d);
    EXPECT_EQ(d.failed, 1);
    EXPECT_EQ(webtest::errorCode(*r), 5);
    EXPECT_EQ(r->error()->message, "Unable to create request (bad url?)");
    EXPECT_EQ(r->error()->domain, "ASIHTTPRequestErrorDomain");
  }
}

TEST_F(ASIHTTPRequestTest, RequestHeadersOnTheWire) {
  LoopbackHttpServer server([](LoopbackConnection& conn) {
    while (conn.readRequest(2.0))
      conn.respond(200, "ok");
  });
  auto plain = request(server.url("/a?q=1"));
  RecordingDelegate d1;
  webtest::runToEnd(plain, d1);
  auto own = request(server.url("/b"));
  own->addRequestHeader("User-Agent", "Panel/1");
  RecordingDelegate d2;
  webtest::runToEnd(own, d2);

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/a?q=1");
  EXPECT_EQ(seen[0].header("Accept-Encoding"), "gzip");
  EXPECT_EQ(seen[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  const std::string agent = seen[0].header("User-Agent").value_or("");
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  // The rest of the agent string is left open.
  EXPECT_EQ(agent.rfind("Lumiscope Pro 1.0 (X11; Linux ", 0), 0u) << agent;
  EXPECT_EQ(seen[1].header("User-Agent"), "Panel/1");
  EXPECT_FALSE(seen[0].header("Content-Length"));
}

TEST_F(ASIHTTPRequestTest, BodiesTurnGetIntoPostButKeepPut) {
  LoopbackHttpServer server([](LoopbackConnection& conn) {
    while (conn.readRequest(2.0))
      conn.respond(200, "ok");
  });
  struct Case {
    std::string method;
    QByteArray body;
    std::string sentMethod;
  };
  // The empty third body must behave like none: the method stays POST and no Content-Length is
  // sent.
  for (const Case& c :
       std::vector<Case>{{"GET", "abc", "POST"}, {"PUT", "abc", "PUT"}, {"POST", "", "POST"}}) {
    auto r = request(server.url());
    r->setRequestMethod(c.method);
    r->appendPostData(c.body);
    RecordingDelegate d;
    webtest::runToEnd(r, d);
    EXPECT_EQ(d.finished, 1);
  }
  // Each request ended before the next began, so the recorded order is the order of the cases.
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].header("Content-Length"), "3");
  EXPECT_EQ(seen[0].body, "abc");
  EXPECT_EQ(seen[1].method, "PUT");
  EXPECT_EQ(seen[2].method, "POST");
  EXPECT_FALSE(seen[2].header("Content-Length")) << "a POST without a body sends no length";
}

TEST_F(ASIHTTPRequestTest, HeadersThatWouldSplitTheMessageAreRefused) {
  LoopbackHttpServer server([](LoopbackConnection& conn) {
    if (conn.readRequest(1.0)) conn.respond(200, "ok");
  });
  // The last value is built with its length of 3, because a plain literal would stop at the NUL
  // and leave just "a".
  for (const std::string& value :
       {std::string("a\r\nX-Evil: 1"), std::string("a\nb"), std::string("a\0b", 3)}) {
    auto r = request(server.url());
    r->addRequestHeader("X-Note", value);
    RecordingDelegate d;
    webtest::runToEnd(r, d);
    EXPECT_EQ(d.failed, 1);
    EXPECT_EQ(webtest::errorCode(*r), 5);
  }
  // The refusal comes before sending: no request reached the server for any of the values.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ASIHTTPRequestTest, ADataDelegateTakesTheBodyAndAClearedDelegateHearsNothing) {
  struct DataDelegate : RecordingDelegate {
    QByteArray received;
    // Answering true here is what sends the body to requestDidReceiveData instead of the request's
    // own buffer.
    bool respondsToRequestDidReceiveData() const override { return true; }
    void requestDidReceiveData(ASIHTTPRequest&, const QByteArray& data) override {
      // Appended rather than assigned, since a body of 100,000 bytes may come in several pieces.
      received += data;
    }
  };
  LoopbackHttpServer server([](LoopbackConnection& conn) {
    while (conn.readRequest(2.0))
      conn.respond(200, std::string(100000, 'd'));
  });
  auto r = request(server.url());
  DataDelegate d;
  webtest::runToEnd(r, d);
  EXPECT_EQ(d.finished, 1);
  EXPECT_EQ(d.received.size(), 100000);
  // Bytes handed to the delegate are not kept by the request as well.
  EXPECT_TRUE(r->rawResponseData().isEmpty());

  // Callbacks already queued for the main thread find no delegate and go nowhere.
  auto quiet = request(server.url());
  RecordingDelegate q;
  quiet->setDelegate(&q);
  quiet->startAsynchronous();
  // Wait without running the main thread's queue, so that the callbacks stay queued.
  for (int i = 0; i < 1000 && !quiet->isFinished(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // isFinished turns true on its own, before the main thread has run the callbacks. The loop above
  // gives it up to 1000 times 5 ms, about 5 s.
  ASSERT_TRUE(quiet->isFinished());
  // This has to happen before the next wait, which lets the queued callbacks run.
  quiet->setDelegate(nullptr);
  webtest::waitUntil([] { return false; }, 0.2);
  EXPECT_TRUE(q.calls.empty());
}

} // namespace
