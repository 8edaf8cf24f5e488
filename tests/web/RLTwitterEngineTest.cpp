/*
 * Drives RLTwitterEngine against a local TLS server and checks both ends of the exchange.
 * FakeTwitter answers from a table of paths and points the Twitter endpoint at itself, so it has
 * to exist before the engine sends. The engine's callbacks land in RecordingEngineDelegate, whose
 * list of names is compared in exact order once "finished" has arrived, and the requests the
 * server recorded are then checked for body, headers and signature. The endpoint override and the
 * cookie jar are shared by the whole process, so they are reset around the tests. The text tests
 * at the end call static functions and need no server.
 */
#include "web/RLTwitterEngine.h"
#include "WebTestSupport.h"
#include "support/OAuthVerifier.h"
#include "support/TlsTestServer.h"
#include "web/ServiceEndpoints.h"
#include "web/http/HttpCookieJar.h"

#include <QString>

#include <map>

using testsupport::LoopbackConnection;
using testsupport::LoopbackHttpServer;
using testsupport::RecordedRequest;
using testsupport::TlsTestServer;
using namespace web;

namespace {

constexpr const char* kConsumerKey = "ck-app";
constexpr const char* kConsumerSecret = "cs-app";
constexpr const char* kPassword = "pa ss&w=rd!";

// Every callback, in order, with what it carried.
struct RecordingEngineDelegate : RLTwitterEngineDelegate {
  // Compared as a whole list, so a missing, repeated or misplaced callback fails a test just as a
  // wrong one does.
  std::vector<std::string> calls;
  // Stays empty unless requestFailed came, so the optional itself tells whether there was a
  // failure; the same goes for the token and the statuses.
  std::optional<RLTwitterError> failure;
  std::optional<OAToken> token;
  std::optional<std::vector<JsonValue>> statuses;
  std::string lastIdentifier;

  void connectionStarted(const std::string& id) override { note("started", id); }
  void requestSucceeded(const std::string& id) override { note("succeeded", id); }
  void requestFailed(const std::string& id, const RLTwitterError& error) override {
    note("failed", id);
    failure = error;
  }
  void statusesReceived(const std::vector<JsonValue>& s, const std::string& id) override {
    note("statuses", id);
    statuses = s;
  }
  void accessTokenReceived(const OAToken& t, const std::string& id) override {
    note("token", id);
    token = t;
  }
  void connectionFinished(const std::string& id) override { note("finished", id); }
  // An identifier that differs from the one before adds an extra "other identifier" entry, which
  // makes the exact list comparison fail. The first callback has nothing to be compared with and
  // is accepted as it is.
  void note(const std::string& call, const std::string& id) {
    calls.push_back(call);
    if (!lastIdentifier.empty() && id != lastIdentifier) calls.push_back("other identifier");
    lastIdentifier = id;
  }
  // Looks at the last entry only: a callback that arrives after "finished" makes this false again.
  bool ended() const { return !calls.empty() && calls.back() == "finished"; }
};

// The Twitter interface as the engine meets it: a reply per path, every request recorded.
class FakeTwitter {
public:
  // The member order matters to the tests, which fill a reply by position: {401, body, headers}.
  // Headers are raw lines, each with its own CRLF.
  struct Reply {
    int status = 200;
    std::string body;
    std::string headers;
  };
  // The handler holds its own copy of the table, because the constructor's parameter is gone by
  // the time requests arrive.
  explicit FakeTwitter(std::map<std::string, Reply> replies)
      : server_(TlsTestServer::start([replies](LoopbackConnection& c) {
          // One connection may carry several requests; the loop ends when no further request is
          // read.
          while (auto r = c.readRequest(3.0)) {
            auto found = replies.find(r->target);
            // A path outside the table gets a 404 with a JSON error, so an engine that asks for
            // the wrong address shows up as a failed request rather than as a hang.
            if (found == replies.end()) {
              c.respond(404, "{\"errors\":[{\"message\":\"No such page\"}]}");
              continue;
            }
            const Reply& reply = found->second;
            // The 304 is written out by hand with no body and a zero length, so the reply's body
            // and headers are not used for this status.
            if (reply.status == 304)
              c.send("HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n\r\n");
            else
              c.respond(reply.status, reply.body, reply.headers);
          }
        })) {
    // The address is known only once the server runs, hence here and not earlier.
    ServiceEndpoints::setOverride(ServiceEndpoints::TwitterApi, server_->url("/"));
  }
  // Without this, later tests would be sent to a server that no longer exists.
  ~FakeTwitter() { ServiceEndpoints::setOverride(ServiceEndpoints::TwitterApi, std::nullopt); }

  std::string url(const std::string& path) const { return server_->url(path); }
  std::vector<RecordedRequest> requests() const { return server_->requests(); }

private:
  std::unique_ptr<LoopbackHttpServer> server_;
};

class RLTwitterEngineTest : public ::testing::Test {
protected:
  // The jar is shared by the process, so cookies left by an earlier test would otherwise reach
  // this one.
  void SetUp() override {
    webtest::clearProxyEnvironment();
    HttpCookieJar::sharedJar().removeAllForTesting();
    engine_.setConsumerKey(kConsumerKey, kConsumerSecret);
  }
  // Waits for "finished", then lets a further 0.05 seconds pass with a condition that never holds,
  // so that a stray late callback still gets into the list before the caller compares it. By then
  // the engine must have let go of its connection. A failed ASSERT leaves this helper only; the
  // calling test goes on.
  void runToEnd() {
    ASSERT_TRUE(webtest::waitUntil([&] { return delegate_.ended(); })) << "no connectionFinished";
    webtest::waitUntil([] { return false; }, 0.05);
    EXPECT_EQ(engine_.numberOfConnections(), 0u);
  }

  // Declared before the engine, so it is built first and destroyed last: the engine holds a
  // pointer to it for its whole life.
  RecordingEngineDelegate delegate_;
  RLTwitterEngine engine_{&delegate_};
};

using Calls = std::vector<std::string>;

} // namespace

TEST_F(RLTwitterEngineTest, XAuthExchangeGivesTheAccessTokenWithThePasswordOnlyInTheSignedBody) {
  FakeTwitter twitter({{"/oauth/access_token",
                        {200, "oauth_token=123-tok&oauth_token_secret=tok-secret&user_id=123"}}});
  // Capturing starts before the exchange and ends after it, so the log checks below cover
  // everything written to stderr on the way.
  testing::internal::CaptureStderr();
  const auto identifier = engine_.getXAuthAccessTokenForUsername("ann", kPassword);
  ASSERT_TRUE(identifier);
  EXPECT_EQ(identifier->size(), 36u);
  runToEnd();
  const std::string log = testing::internal::GetCapturedStderr();

  // "succeeded" tells that the reply was good, and comes before the token parsed from it.
  EXPECT_EQ(delegate_.calls, (Calls{"started", "succeeded", "token", "finished"}))
      << (delegate_.failure ? delegate_.failure->error.message : "");
  EXPECT_EQ(delegate_.lastIdentifier, *identifier);
  ASSERT_TRUE(delegate_.token);
  EXPECT_EQ(delegate_.token->key(), "123-tok");
  EXPECT_EQ(delegate_.token->secret(), "tok-secret");

  const auto requests = twitter.requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/oauth/access_token");
  // In "pa ss&w=rd!" the space, &, = and ! become %20, %26, %3D and %21; a bare & or = would split
  // the password into further form fields. The ! is escaped here, while _encodeString leaves it
  // alone.
  EXPECT_EQ(sent.body, "x_auth_mode=client_auth&x_auth_username=ann&"
                       "x_auth_password=pa%20ss%26w%3Drd%21");
  // No access token exists yet, so the signature is checked with the consumer secret and an empty
  // token secret.
  EXPECT_TRUE(testsupport::hasValidOAuthSignature(sent, twitter.url("/oauth/access_token"),
                                                  kConsumerSecret, ""));
  for (const auto& [name, value] : sent.headers)
    EXPECT_EQ(value.find("pa"), std::string::npos) << name << " carries the password";
  EXPECT_FALSE(sent.header("X-Twitter-Client")); // the exchange carries no client headers
  EXPECT_EQ(log.find("pa ss"), std::string::npos);
  EXPECT_EQ(log.find("tok-secret"), std::string::npos);
  EXPECT_EQ(log.find("About to get XAuth token"), std::string::npos) << log;
}

TEST_F(RLTwitterEngineTest, RefusedExchangesFailWithTheServicesMessage) {
  const std::string refusal =
      "{\"errors\":[{\"code\":32,\"message\":\"Could not authenticate you.\"}]}";
  FakeTwitter twitter(
      {{"/oauth/access_token", {401, refusal, "WWW-Authenticate: OAuth realm=\"api\"\r\n"}}});
  engine_.getXAuthAccessTokenForUsername("ann", "wrong");
  runToEnd();
  EXPECT_EQ(delegate_.calls, (Calls{"started", "failed", "finished"}));
  ASSERT_TRUE(delegate_.failure);
  EXPECT_TRUE(delegate_.failure->isHTTPError());
  EXPECT_EQ(delegate_.failure->error.domain, "HTTP");
  EXPECT_EQ(delegate_.failure->error.code, 401);
  // The body is kept exactly as received, next to the message picked out of its "errors" list.
  EXPECT_EQ(delegate_.failure->body, refusal);
  EXPECT_EQ(delegate_.failure->serviceMessage, "Could not authenticate you.");
  EXPECT_EQ(delegate_.failure->response->statusCode, 401);
  EXPECT_FALSE(delegate_.token);
}

// A 200 status is not enough: the reply has to contain a token. With an HTML page instead,
// "failed" takes the place of "succeeded", and no token is handed over.
TEST_F(RLTwitterEngineTest, AnExchangeAnsweredWithoutATokenIsAFailure) {
  FakeTwitter twitter({{"/oauth/access_token", {200, "<html>maintenance</html>"}}});
  engine_.getXAuthAccessTokenForUsername("ann", "pw");
  runToEnd();
  EXPECT_EQ(delegate_.calls, (Calls{"started", "failed", "finished"}));
  EXPECT_FALSE(delegate_.token);
}

TEST_F(RLTwitterEngineTest, StatusUpdatesAreSignedWithTheAccessTokenAndCarryTheClientHeaders) {
  FakeTwitter twitter({{"/1/statuses/update.json", {200, "{\"id\":7,\"text\":\"Hello world\"}"}}});
  // Cookies of the service are neither sent nor stored by status requests.
  HttpCookieJar::sharedJar().setCookiesFromResponse({"session=abc"},
                                                    QUrl(QString::fromStdString(twitter.url("/"))));
  // From here on the engine has a token, which turns plain updates into signed ones.
  engine_.setAccessToken(OAToken("123-tok", "tok-secret"));
  testing::internal::CaptureStderr();
  engine_.sendUpdate(std::string("Hello world; 100% & more"));
  runToEnd();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("parsingSucceededForRequest"), std::string::npos) << log;

  EXPECT_EQ(delegate_.calls, (Calls{"started", "succeeded", "statuses", "finished"}));
  ASSERT_TRUE(delegate_.statuses);
  // The service answers with a single object, and the delegate still gets a list, here of one
  // element.
  ASSERT_EQ(delegate_.statuses->size(), 1u);
  EXPECT_EQ((*delegate_.statuses)[0].get("id")->toDouble(), 7.0);

  const auto requests = twitter.requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  // The ; % and & of the text become %3B, %25 and %26, so the text stays one form value.
  EXPECT_EQ(sent.body, "status=Hello%20world%3B%20100%25%20%26%20more");
  // Unlike the token exchange, this signature needs both secrets: the consumer's and the access
  // token's.
  EXPECT_TRUE(testsupport::hasValidOAuthSignature(sent, twitter.url("/1/statuses/update.json"),
                                                  kConsumerSecret, "tok-secret"));
  EXPECT_NE(sent.header("Authorization")->find("oauth_token=\"123-tok\""), std::string::npos);
  EXPECT_EQ(sent.header("X-Twitter-Client"), "RLTwitterEngine");
  EXPECT_EQ(sent.header("X-Twitter-Client-Version"), "1.0");
  EXPECT_EQ(sent.header("X-Twitter-Client-URL"), RLTwitterEngine::kClientURL);
  EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
  // The jar was given a session cookie above, so its absence here shows that the request left it
  // out, not that there was none to send.
  EXPECT_FALSE(sent.header("Cookie"));
}

TEST_F(RLTwitterEngineTest, WithoutATokenUpdatesGoUnsignedWithTheSourceField) {
  FakeTwitter twitter({{"/1/statuses/update.json", {200, "{\"id\":8}"}}});
  engine_.sendUpdate(std::string("hi there"));
  runToEnd();
  const auto requests = twitter.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "status=hi%20there&source=rltwitterengine");
  EXPECT_FALSE(requests[0].header("Authorization"));
  // No text, no request and no callback.
  delegate_.calls.clear();
  // A missing text yields no identifier either, so the caller can tell that nothing was started.
  EXPECT_FALSE(engine_.sendUpdate(std::nullopt));
  EXPECT_TRUE(delegate_.calls.empty());
}

TEST_F(RLTwitterEngineTest, RepliesOfEveryKind) {
  struct Case {
    const char* name;
    FakeTwitter::Reply reply;
    Calls calls;
    // Number of statuses delivered; compared only when the case expects success.
    size_t results;
    // HTTP status expected in the failure; 0 marks a case that must succeed.
    int errorCode;
  };
  // Two replies without a body differ: 304 delivers an empty list, while an empty 200 delivers one
  // element, the small dictionary checked at the end of this test.
  const Case cases[] = {
      {"duplicate",
       {403, "{\"errors\":[{\"message\":\"Status is a duplicate.\"}]}"},
       {"started", "failed", "finished"},
       0,
       403},
      {"not modified", {304, ""}, {"started", "succeeded", "statuses", "finished"}, 0, 0},
      {"empty 200", {200, ""}, {"started", "succeeded", "statuses", "finished"}, 1, 0},
      {"HTML 502", {502, "<html>bad gateway</html>"}, {"started", "failed", "finished"}, 0, 502},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Server, delegate and engine are new for each case, so no callback or token carries over from
    // the one before.
    FakeTwitter twitter({{"/1/statuses/update.json", c.reply}});
    RecordingEngineDelegate delegate;
    RLTwitterEngine engine(&delegate);
    engine.setAccessToken(OAToken("t", "s"));
    engine.sendUpdate(std::string("again"));
    ASSERT_TRUE(webtest::waitUntil([&] { return delegate.ended(); }));
    EXPECT_EQ(delegate.calls, c.calls);
    if (c.errorCode) {
      ASSERT_TRUE(delegate.failure);
      EXPECT_EQ(delegate.failure->error.domain, "HTTP");
      EXPECT_EQ(delegate.failure->error.code, c.errorCode);
    } else {
      ASSERT_TRUE(delegate.statuses);
      EXPECT_EQ(delegate.statuses->size(), c.results);
    }
  }
  // The near-empty reply of a status update: one small dictionary.
  FakeTwitter twitter({{"/1/statuses/update.json", {200, ""}}});
  engine_.sendUpdate(std::string("x"));
  runToEnd();
  // The size is tested in the same ASSERT because the lines below index element 0.
  ASSERT_TRUE(delegate_.statuses && delegate_.statuses->size() == 1);
  EXPECT_EQ(*(*delegate_.statuses)[0].get("friends"), JsonValue(false));
  EXPECT_EQ(*(*delegate_.statuses)[0].get("source_api_request_type"), JsonValue(6));
  EXPECT_EQ(delegate_.failure, std::nullopt);
}

TEST_F(RLTwitterEngineTest, RefusedConnectionsAndAnEngineThatGoesAway) {
  std::string refused;
  {
    // The server is started only to obtain a port and ends with this block, so that nothing
    // listens at the address when the engine connects.
    auto gone = TlsTestServer::start([](LoopbackConnection&) {});
    refused = gone->url("/");
  }
  ServiceEndpoints::setOverride(ServiceEndpoints::TwitterApi, refused);
  engine_.sendUpdate(std::string("lost"));
  runToEnd();
  EXPECT_EQ(delegate_.calls, (Calls{"started", "failed", "finished"}));
  // No HTTP reply came, so the error carries the request layer's domain and isHTTPError is false,
  // in contrast to the 401 case.
  EXPECT_EQ(delegate_.failure->error.domain, ASIHTTPRequest::kErrorDomain);
  EXPECT_FALSE(delegate_.failure->isHTTPError());

  // An engine released mid-request says nothing more.
  FakeTwitter slow({{"/1/statuses/update.json", {200, "{}"}}});
  RecordingEngineDelegate quiet;
  {
    // The engine is destroyed at the end of this block, right after sending, while the delegate
    // outlives it and can record anything said too late.
    RLTwitterEngine doomed(&quiet);
    doomed.sendUpdate(std::string("bye"));
  }
  // The condition never holds, so this waits the full half second and gives a late callback time
  // to show up.
  webtest::waitUntil([] { return false; }, 0.5);
  EXPECT_EQ(quiet.calls, (Calls{"started"}));
  ServiceEndpoints::setOverride(ServiceEndpoints::TwitterApi, std::nullopt);
}

// Composition has to come before the cut: 100 pairs of e and accent are 200 units as given but 100
// once composed, so all of them are kept. Cutting first would lose 30 letters.
TEST(RLTwitterEngineTextTest, StatusTextIsComposedAndCutAt140Units) {
  const std::string a140(140, 'a');
  const std::string decomposedE = "e\xCC\x81"; // e + combining acute: one unit once composed
  std::string decomposed;
  for (int i = 0; i < 100; ++i)
    decomposed += decomposedE;
  const std::string clef = "\xF0\x9D\x84\x9E"; // U+1D11E, two UTF-16 units
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {a140, a140},
      {a140 + "b", a140},
      {decomposed,
       [] {
         std::string composed;
         for (int i = 0; i < 100; ++i)
           composed += "\xC3\xA9";
         return composed;
       }()},
      // Unit 140 would be the first half of a pair: the pair goes, the cut is at 139.
      {std::string(139, 'a') + clef + "z", std::string(139, 'a')},
      {std::string(138, 'a') + clef + "z", std::string(138, 'a') + clef},
      {"", ""},
  };
  // With 139 letters the clef takes units 140 and 141 and is dropped whole; with 138 it takes 139
  // and 140, fits exactly, and only the z goes.
  for (const Case& c : cases)
    EXPECT_EQ(RLTwitterEngine::statusText(c.in), c.out) << c.in.size();
}

// Escaping works on UTF-8 bytes, so one é gives %C3%A9, and a literal % becomes %25. The
// characters # ( ) ! * ' ~ _ . and - pass through unchanged.
TEST(RLTwitterEngineTextTest, FormValuesEscapeReservedCharacters) {
  EXPECT_EQ(RLTwitterEngine::_encodeString("a b;/?:@&=$+{}<>,"),
            "a%20b%3B%2F%3F%3A%40%26%3D%24%2B%7B%7D%3C%3E%2C");
  EXPECT_EQ(RLTwitterEngine::_encodeString("Caf\xC3\xA9 100% \"q\" #tag (ok)!*'~_.-"),
            "Caf%C3%A9%20100%25%20%22q%22%20#tag%20(ok)!*'~_.-");
}
