/*
 * Runs requests against loopback servers that demand Basic or Digest credentials, and checks which
 * credentials the client sends, to whom and how often. A server script answers 401 with a
 * challenge until the Authorization header is right, and the number of recorded requests then
 * shows whether the client answered, gave up or knew the credentials beforehand. Credentials enter
 * through the URL's user info, and accepted ones are expected to be reused by later requests
 * through the shared credential store. For Digest, the helpers recompute the expected response on
 * the server's side.
 */
#include "WebTestSupport.h"
#include "support/LoopbackHttpServer.h"
#include "web/http/HttpCookieJar.h"
#include "web/http/HttpCredentialStore.h"

#include <QCryptographicHash>

#include <algorithm>
#include <map>
#include <mutex>

using testsupport::LoopbackConnection;
using testsupport::LoopbackHttpServer;
using testsupport::RecordedRequest;
using web::ASIHTTPRequest;
using webtest::RecordingDelegate;

namespace {

class ASIHTTPRequestAuthenticationTest : public ::testing::Test {
protected:
  // Without an empty credential store, credentials accepted in one test could be presented in the
  // next, and the request counts would no longer hold.
  void SetUp() override {
    webtest::clearProxyEnvironment();
    web::HttpCookieJar::sharedJar().removeAllForTesting();
    web::HttpCredentialStore::shared().removeAllForTesting();
  }
  static std::shared_ptr<ASIHTTPRequest> request(const std::string& url) {
    return ASIHTTPRequest::requestWithURL(QUrl(QString::fromStdString(url)));
  }
};

const std::string kBasicChallenge = "WWW-Authenticate: Basic realm=\"photos\"\r\n";

// Accepts "Basic " + base64("user:secret"), challenges everything else.
LoopbackHttpServer::Script basicServer() {
  // Computed once and captured by value, because the returned script runs after this function's
  // locals are gone. A request without the header compares unequal and is challenged like one with
  // wrong credentials.
  const std::string good = "Basic " + QByteArray("user:secret").toBase64().toStdString();
  return [good](LoopbackConnection& conn) {
    while (auto r = conn.readRequest(2.0)) {
      if (r->header("Authorization") == good)
        conn.respond(200, "welcome");
      else
        conn.respond(401, "who?", kBasicChallenge);
    }
  };
}

// Puts the user info between scheme and host, so host/album with user:secret becomes
// user:secret@host/album. The URL must start with the plain http scheme, since that many
// characters are cut off unchecked.
std::string withUser(const std::string& url, const std::string& userInfo) {
  return "http://" + userInfo + "@" + url.substr(std::string("http://").size());
}

TEST_F(ASIHTTPRequestAuthenticationTest, BasicCredentialsFromTheUrlAnswerTheChallenge) {
  LoopbackHttpServer server(basicServer());
  auto r = request(withUser(server.url("/album"), "user:secret"));
  RecordingDelegate d;
  webtest::runToEnd(r, d);
  EXPECT_EQ(d.finished, 1);
  EXPECT_EQ(r->responseString(), "welcome");
  EXPECT_EQ(r->authenticationScheme(), "Basic");
  EXPECT_EQ(r->authenticationRealm(), "photos");
  // Two requests mean that the first did not carry the right credentials: this server would have
  // accepted them at once.
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "started"), 2)
      << "started again with credentials";
}

TEST_F(ASIHTTPRequestAuthenticationTest, UnanswerableChallengesFailWithAuthenticationNeeded) {
  struct Case {
    const char* name;
    std::string userInfo;
    std::string challenge;
    size_t requests;
  };
  // The last number is how many requests the server should see. Wrong credentials cost a second
  // one, whose rejection must end the request instead of starting a loop. With NTLM or Negotiate
  // the client has credentials but must not try them. The user info here includes its @ sign,
  // unlike what withUser() takes.
  const std::vector<Case> cases = {
      {"no credentials", "", kBasicChallenge, 1},
      {"wrong credentials", "user:wrong@", kBasicChallenge, 2},
      {"NTLM only", "user:secret@", "WWW-Authenticate: NTLM\r\n", 1},
      {"Negotiate only", "user:secret@", "WWW-Authenticate: Negotiate\r\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one test, so SetUp() does not run between them.
    web::HttpCredentialStore::shared().removeAllForTesting();
    LoopbackHttpServer server([&](LoopbackConnection& conn) {
      while (conn.readRequest(2.0))
        conn.respond(401, "no", c.challenge);
    });
    const std::string url = server.url("/");
    auto r = request(c.userInfo.empty() ? url : "http://" + c.userInfo + url.substr(7));
    RecordingDelegate d;
    webtest::runToEnd(r, d);
    EXPECT_EQ(d.failed, 1);
    EXPECT_EQ(webtest::errorCode(*r), 3);
    EXPECT_EQ(r->error()->message, "Authentication needed");
    EXPECT_EQ(server.requests().size(), c.requests);
    EXPECT_EQ(web::HttpCredentialStore::shared().serverRecordCount(), 0u)
        << "rejected credentials are not kept";
  }
}

TEST_F(ASIHTTPRequestAuthenticationTest,
       AcceptedCredentialsArePresentedToTheSameSchemeHostAndPort) {
  LoopbackHttpServer server(basicServer());
  // This server accepts the same user and password, so a failure there shows that the client held
  // them back, not that they were refused.
  LoopbackHttpServer otherPort(basicServer());
  auto first = request(withUser(server.url("/a"), "user:secret"));
  RecordingDelegate d1;
  webtest::runToEnd(first, d1);
  ASSERT_EQ(d1.finished, 1);

  // The URL has no user info, so the header can only come from what the first request left in the
  // store. The first request took two exchanges, which makes this one the third, at index 2.
  auto samePlace = request(server.url("/b/c"));
  RecordingDelegate d2;
  webtest::runToEnd(samePlace, d2);
  EXPECT_EQ(d2.finished, 1);
  EXPECT_EQ(samePlace->responseStatusCode(), 200);
  ASSERT_EQ(server.requests().size(), 3u) << "the second request needed no challenge";
  EXPECT_TRUE(server.requests()[2].header("Authorization"));

  auto elsewhere = request(otherPort.url("/b"));
  RecordingDelegate d3;
  webtest::runToEnd(elsewhere, d3);
  EXPECT_EQ(d3.failed, 1);
  ASSERT_EQ(otherPort.requests().size(), 1u);
  EXPECT_FALSE(otherPort.requests()[0].header("Authorization"));
}

// "/photos" wants user:secret in realm "photos"; "/admin" wants boss:hush in realm "admin".
TEST_F(ASIHTTPRequestAuthenticationTest, AChallengeOfAnotherRealmStartsAFreshOne) {
  auto basic = [](const char* userInfo) {
    return "Basic " + QByteArray(userInfo).toBase64().toStdString();
  };
  // The script appends to the list while the server runs, so both it and the test take this lock.
  std::mutex seenMutex;
  std::vector<std::string> adminAuthorizations;
  LoopbackHttpServer server([&](LoopbackConnection& conn) {
    while (auto r = conn.readRequest(2.0)) {
      const bool admin = r->target.rfind("/admin", 0) == 0;
      if (admin) {
        std::lock_guard lock(seenMutex);
        // A bare request is recorded as an empty string, so it still leaves an entry without
        // matching any credentials.
        adminAuthorizations.push_back(r->header("Authorization").value_or(""));
      }
      if (r->header("Authorization") == basic(admin ? "boss:hush" : "user:secret"))
        conn.respond(200, admin ? "admin page" : "photo page");
      else
        conn.respond(401, "who?",
                     std::string("WWW-Authenticate: Basic realm=\"") +
                         (admin ? "admin" : "photos") + "\"\r\n");
    }
  });
  auto photos = request(withUser(server.url("/photos/1"), "user:secret"));
  RecordingDelegate d1;
  webtest::runToEnd(photos, d1);
  ASSERT_EQ(d1.finished, 1);

  // Outside the photos realm's paths its credentials are never sent: the first attempt goes
  // bare, and the challenge is answered for the admin realm.
  auto admin = request(withUser(server.url("/admin"), "boss:hush"));
  RecordingDelegate d2;
  webtest::runToEnd(admin, d2);
  EXPECT_EQ(d2.finished, 1);
  EXPECT_EQ(admin->responseString(), "admin page");
  EXPECT_EQ(admin->authenticationRealm(), "admin");
  {
    std::lock_guard lock(seenMutex);
    EXPECT_EQ(
        std::count(adminAuthorizations.begin(), adminAuthorizations.end(), basic("user:secret")),
        0);
  }

  // Sent without user info after the admin realm was accepted, so it succeeds only if that realm's
  // credentials did not displace those of the photos realm.
  auto photosAgain = request(server.url("/photos/2"));
  RecordingDelegate d3;
  webtest::runToEnd(photosAgain, d3);
  EXPECT_EQ(d3.finished, 1) << "the photos realm's credentials were kept";
  EXPECT_EQ(photosAgain->responseString(), "photo page");
}

std::string md5(const std::string& text) {
  return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5)
      .toHex()
      .toStdString();
}

// Splits an Authorization value into its parameters after dropping the scheme word. For example,
// Digest username="user", nc=00000001 gives username as user and nc as 00000001, with the quotes
// removed.
std::map<std::string, std::string> digestParameters(std::string value) {
  std::map<std::string, std::string> params;
  value = value.substr(value.find(' ') + 1);
  size_t pos = 0;
  while (pos < value.size()) {
    while (pos < value.size() && (value[pos] == ' ' || value[pos] == ','))
      ++pos;
    const size_t eq = value.find('=', pos);
    if (eq == std::string::npos) break;
    const std::string name = value.substr(pos, eq - pos);
    pos = eq + 1;
    std::string v;
    // A quoted value runs to its closing quote, so it may contain commas, as a uri can. An
    // unquoted one ends at the next comma or at the end of the text.
    if (value[pos] == '"') {
      const size_t end = value.find('"', pos + 1);
      v = value.substr(pos + 1, end - pos - 1);
      pos = end + 1;
    } else {
      const size_t end = std::min(value.find(',', pos), value.size());
      v = value.substr(pos, end - pos);
      pos = end;
    }
    params[name] = v;
  }
  return params;
}

// A server that checks Digest answers the way RFC 7616 computes them.
bool digestAnswerIsRight(const RecordedRequest& r, const std::string& nonce) {
  auto header = r.header("Authorization");
  if (!header || header->rfind("Digest ", 0) != 0) return false;
  // A parameter that the client left out reads as an empty string through the map's operator[],
  // and so fails the comparisons below.
  auto p = digestParameters(*header);
  const std::string ha1 = md5(p["username"] + ":darkroom:" + "secret");
  const std::string ha2 = md5(r.method + ":" + p["uri"]);
  // The user name, uri, nc and cnonce come from the client, but realm, password, nonce and method
  // come from the server's side. The qop is fixed to auth, so an answer computed for auth-int does
  // not match.
  const std::string expected =
      md5(ha1 + ":" + nonce + ":" + p["nc"] + ":" + p["cnonce"] + ":auth:" + ha2);
  // The uri must equal the request target with its query, and opaque must come back unchanged.
  return p["username"] == "user" && p["nonce"] == nonce && p["uri"] == r.target &&
         p["response"] == expected && p["opaque"] == "xyz";
}

TEST_F(ASIHTTPRequestAuthenticationTest, DigestChallengesAreAnswered) {
  const std::string nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
  LoopbackHttpServer server([&](LoopbackConnection& conn) {
    while (auto r = conn.readRequest(2.0)) {
      // Basic is offered first and Digest second, but a Basic answer is never accepted here, so
      // the client has to pass over the first challenge. Of the two qop values offered it has to
      // pick auth.
      if (digestAnswerIsRight(*r, nonce))
        conn.respond(200, "digest ok");
      else
        conn.respond(401, "no",
                     "WWW-Authenticate: Basic realm=\"darkroom\"\r\nWWW-Authenticate: Digest "
                     "realm=\"darkroom\", "
                     "qop=\"auth,auth-int\", nonce=\"" +
                         nonce + "\", opaque=\"xyz\"\r\n");
    }
  });
  auto r = request(withUser(server.url("/dir/index.html?x=1"), "user:secret"));
  r->setRequestMethod("POST");
  r->appendPostData("body");
  RecordingDelegate d;
  webtest::runToEnd(r, d);
  EXPECT_EQ(d.finished, 1);
  EXPECT_EQ(r->responseString(), "digest ok");
  EXPECT_EQ(r->authenticationScheme(), "Digest");
}

TEST_F(ASIHTTPRequestAuthenticationTest, AStaleNonceIsAnsweredAgainWithTheNewOne) {
  const std::string oldNonce = "first-nonce", newNonce = "second-nonce";
  LoopbackHttpServer server([&](LoopbackConnection& conn) {
    auto challenge = [](const std::string& nonce, bool stale) {
      return "WWW-Authenticate: Digest realm=\"darkroom\", qop=\"auth\", nonce=\"" + nonce +
             "\", opaque=\"xyz\"" + (stale ? ", stale=true" : "") + "\r\n";
    };
    while (auto r = conn.readRequest(2.0)) {
      // digestAnswerIsRight() also compares the nonce, so an answer matches at most one of the two
      // branches.
      if (digestAnswerIsRight(*r, newNonce))
        conn.respond(200, "fresh");
      else if (digestAnswerIsRight(*r, oldNonce))
        conn.respond(401, "stale", challenge(newNonce, true));
      else
        conn.respond(401, "no", challenge(oldNonce, false));
    }
  });
  auto r = request(withUser(server.url("/"), "user:secret"));
  RecordingDelegate d;
  webtest::runToEnd(r, d);
  EXPECT_EQ(d.finished, 1);
  EXPECT_EQ(r->responseString(), "fresh");
  // The bare request gets the first nonce, the answer to it gets the stale challenge, and the
  // answer to the second nonce is accepted. A second 401 ends the request when credentials are
  // wrong, but stale=true must allow another try.
  EXPECT_EQ(server.requests().size(), 3u);
}

} // namespace
