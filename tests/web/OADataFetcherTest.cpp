/*
 * Checks the OAuth data fetcher against a local TLS server: what it sends, which of the delegate's
 * two operations it calls, and on which thread. A test signs a POST, starts it through the fetch
 * helper and waits until the delegate has recorded an end. An HTTP answer, error statuses
 * included, goes to the finish operation; a refused connection or a time-out goes to the failure
 * operation; a cancelled, replaced or destroyed fetch calls neither.
 */
#include "web/OADataFetcher.h"
#include "WebTestSupport.h"
#include "support/OAuthVerifier.h"
#include "support/TlsTestServer.h"
#include "web/http/HttpCookieJar.h"

#include <QCoreApplication>
#include <QThread>

#include <optional>

using testsupport::LoopbackConnection;
using testsupport::TlsTestServer;
using namespace web;

namespace {

// Calls are counted instead of flagged, so an operation called twice is noticed. The ticket stays
// empty until one of them has run.
struct Outcome {
  int finishes = 0;
  int failures = 0;
  std::optional<OAServiceTicket> ticket;
  QByteArray data;
  foundation::Error error;
  bool onMainThread = false;
};

// Records what a fetch ended with; the operations are named members, as a caller's are.
struct TokenTicketDelegate {
  Outcome outcome;
  void requestTokenTicketDidFinishWithData(const OAServiceTicket& ticket, const QByteArray& data) {
    ++outcome.finishes;
    outcome.ticket = ticket;
    outcome.data = data;
    // The application object lives in the thread that created it, which Qt treats as the main
    // thread, so equality means the call arrived there.
    outcome.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
  }
  void requestTokenTicketDidFailWithError(const OAServiceTicket& ticket,
                                          const foundation::Error& error) {
    ++outcome.failures;
    outcome.ticket = ticket;
    outcome.error = error;
    outcome.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
  }
  // Also true after a failure, so a wait on it ends at once instead of running into its time-out
  // when the wrong operation is called.
  bool ended() const { return outcome.finishes + outcome.failures > 0; }
};

class OADataFetcherTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Proxy settings and the shared cookie jar belong to the whole process, so they are cleared
    // before a test to keep the machine or an earlier test from changing the requests.
    webtest::clearProxyEnvironment();
    HttpCookieJar::sharedJar().removeAllForTesting();
  }

  std::shared_ptr<OAMutableURLRequest> signedPost(const std::string& url) {
    auto request = std::make_shared<OAMutableURLRequest>(QUrl(QString::fromStdString(url)),
                                                         OAConsumer("consumer", "c-secret"),
                                                         OAToken("request-token", "t-secret"));
    // The method is set before the parameters because it decides where they go: into the body for
    // a POST, into the address's query for a GET.
    request->setHTTPMethod("POST");
    // The space in "v 1" is deliberate: it makes the percent-encoding visible in the body the
    // server receives.
    request->setParameters({OARequestParameter("oauth_verifier", "v 1")});
    return request;
  }

  void fetch(OADataFetcher& fetcher, std::shared_ptr<OAMutableURLRequest> request,
             TokenTicketDelegate& delegate) {
    // The fetcher gets the delegate's address and two member function pointers, so the delegate
    // has to live until the fetch has ended or been dropped.
    fetcher.fetchDataWithRequest(std::move(request), &delegate,
                                 &TokenTicketDelegate::requestTokenTicketDidFinishWithData,
                                 &TokenTicketDelegate::requestTokenTicketDidFailWithError);
  }
};

} // namespace

TEST_F(OADataFetcherTest, SignsSendsAndHandsTheAnswerOverOnTheMainThread) {
  auto server = TlsTestServer::start([](LoopbackConnection& c) {
    // Goes on answering until no further request comes in, so a request sent twice would be served
    // and then show up in the count below.
    while (auto r = c.readRequest(3.0))
      c.respond(200, "oauth_token=access&oauth_token_secret=s3");
  });
  const std::string address = server->url("/oauth/access_token");
  OADataFetcher fetcher;
  TokenTicketDelegate delegate;
  fetch(fetcher, signedPost(address), delegate);
  // The call returns before the answer is in, leaving the fetcher busy.
  EXPECT_TRUE(fetcher.isFetching());
  ASSERT_TRUE(webtest::waitUntil([&] { return delegate.ended(); }));
  // The condition is never true, so this waits out its full time and gives a mistaken second call
  // the chance to arrive before the counts are checked.
  webtest::waitUntil([] { return false; }, 0.05);

  EXPECT_EQ(delegate.outcome.finishes, 1);
  EXPECT_EQ(delegate.outcome.failures, 0);
  EXPECT_TRUE(delegate.outcome.onMainThread);
  EXPECT_EQ(delegate.outcome.data, "oauth_token=access&oauth_token_secret=s3");
  ASSERT_TRUE(delegate.outcome.ticket);
  EXPECT_TRUE(delegate.outcome.ticket->didSucceed());
  ASSERT_TRUE(delegate.outcome.ticket->response());
  EXPECT_EQ(delegate.outcome.ticket->response()->statusCode, 200);
  EXPECT_EQ(delegate.outcome.ticket->data(), delegate.outcome.data);
  EXPECT_FALSE(fetcher.isFetching());

  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "oauth_verifier=v%201");
  EXPECT_TRUE(testsupport::hasValidOAuthSignature(requests[0], address, "c-secret", "t-secret"));
  // The same check with a wrong token secret has to fail, which shows that the line above really
  // depends on the secret.
  EXPECT_FALSE(testsupport::hasValidOAuthSignature(requests[0], address, "c-secret", "other"));
}

TEST_F(OADataFetcherTest, ErrorStatusesStillReachTheSuccessOperationMarkedFailed) {
  // The 401 also carries an OAuth challenge header, yet it has to end in the same way as the other
  // two.
  for (int status : {400, 401, 500}) {
    SCOPED_TRACE(status);
    auto server = TlsTestServer::start([status](LoopbackConnection& c) {
      while (auto r = c.readRequest(3.0))
        c.respond(status, "{\"error\":\"Invalid signature\"}",
                  status == 401 ? "WWW-Authenticate: OAuth realm=\"api\"\r\n" : "");
    });
    OADataFetcher fetcher;
    TokenTicketDelegate delegate;
    fetch(fetcher, signedPost(server->url("/token")), delegate);
    ASSERT_TRUE(webtest::waitUntil([&] { return delegate.ended(); }));
    EXPECT_EQ(delegate.outcome.finishes, 1);
    ASSERT_TRUE(delegate.outcome.ticket);
    // Reaching the finish operation does not mean the service agreed; a caller has to ask the
    // ticket or look at the status.
    EXPECT_FALSE(delegate.outcome.ticket->didSucceed());
    EXPECT_EQ(delegate.outcome.ticket->response()->statusCode, status);
    EXPECT_EQ(delegate.outcome.data, "{\"error\":\"Invalid signature\"}");
  }
}

TEST_F(OADataFetcherTest, TransportFailuresReachTheFailureOperation) {
  // Refused: a port that was just free.
  std::string refused;
  {
    // The server is gone when this block ends, and only its address is kept, so the connection is
    // refused.
    auto gone = TlsTestServer::start([](LoopbackConnection&) {});
    refused = gone->url("/token");
  }
  OADataFetcher fetcher;
  TokenTicketDelegate delegate;
  fetch(fetcher, signedPost(refused), delegate);
  ASSERT_TRUE(webtest::waitUntil([&] { return delegate.ended(); }));
  EXPECT_EQ(delegate.outcome.failures, 1);
  EXPECT_EQ(delegate.outcome.error.domain, ASIHTTPRequest::kErrorDomain);
  EXPECT_EQ(delegate.outcome.error.code, ASIHTTPRequest::ConnectionFailureErrorType);
  EXPECT_FALSE(delegate.outcome.ticket->didSucceed());
  EXPECT_TRUE(delegate.outcome.onMainThread);

  // A service that never answers: the request's own time-out ends it.
  auto silent = TlsTestServer::start([](LoopbackConnection& c) {
    // Takes the request and then holds the connection for 3.0 without a word, well beyond the 0.5
    // the request is given below.
    c.readRequest(3.0);
    c.stall(3.0);
  });
  auto request = signedPost(silent->url("/token"));
  // The default of 10.0 would outlast the 5.0 allowed for the wait below, which is why it is
  // shortened.
  EXPECT_EQ(request->timeoutInterval(), 10.0);
  request->setTimeoutInterval(0.5);
  TokenTicketDelegate waiting;
  // Uses the fetcher whose previous fetch failed, so this also shows that a failure leaves it
  // usable.
  fetch(fetcher, request, waiting);
  ASSERT_TRUE(webtest::waitUntil([&] { return waiting.ended(); }, 5.0));
  EXPECT_EQ(waiting.outcome.failures, 1);
  EXPECT_EQ(waiting.outcome.error.code, ASIHTTPRequest::RequestTimedOutErrorType);
}

TEST_F(OADataFetcherTest, CancelledOrReplacedOrDestroyedFetchesSayNothing) {
  auto server = TlsTestServer::start([](LoopbackConnection& c) {
    while (auto r = c.readRequest(3.0)) {
      // The delay keeps an answer from arriving before the fetch has been cancelled, replaced or
      // destroyed.
      c.stall(0.2);
      c.respond(200, "oauth_token=a&oauth_token_secret=b");
    }
  });
  // Declared before the fetcher and therefore destroyed after it, so the fetcher does not outlive
  // the delegates it points to.
  TokenTicketDelegate cancelled, replaced, destroyed, last;
  OADataFetcher fetcher;
  fetch(fetcher, signedPost(server->url("/a")), cancelled);
  fetcher.cancel();
  EXPECT_FALSE(fetcher.isFetching());
  fetch(fetcher, signedPost(server->url("/b")), replaced);
  // Starting "/c" on the same fetcher drops "/b", which is still waiting for its answer.
  fetch(fetcher, signedPost(server->url("/c")), last);
  {
    auto doomed = std::make_unique<OADataFetcher>();
    // The fetcher is destroyed at the end of this block while its request is still open.
    fetch(*doomed, signedPost(server->url("/d")), destroyed);
  }
  ASSERT_TRUE(webtest::waitUntil([&] { return last.ended(); }));
  // Twice the server's delay, so a late answer to one of the dropped requests would have had time
  // to reach its delegate.
  webtest::waitUntil([] { return false; }, 0.4);
  EXPECT_EQ(last.outcome.finishes, 1);
  EXPECT_FALSE(cancelled.ended());
  EXPECT_FALSE(replaced.ended());
  EXPECT_FALSE(destroyed.ended());
}
