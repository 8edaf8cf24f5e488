/*
 * Checks what a request carries along when a server redirects it, and when it must stop instead.
 * Most tests point a request at a loopback server whose numbered paths count down to a final page,
 * then compare the recorded requests hop by hop. The status decides the outcome: 301, 302 and 303
 * turn a POST into a bare GET, while 307 and 308 repeat method and body. Other tests cover a
 * change of origin, redirects that must be refused, and cookies returned between requests.
 */
#include "WebTestSupport.h"
#include "support/LoopbackHttpServer.h"
#include "web/ASIFormDataRequest.h"
#include "web/http/HttpCookieJar.h"
#include "web/http/HttpCredentialStore.h"

using testsupport::LoopbackConnection;
using testsupport::LoopbackHttpServer;
using web::ASIHTTPRequest;
using webtest::RecordingDelegate;

namespace {

class ASIHTTPRequestRedirectTest : public ::testing::Test {
protected:
  // The jar and the credential store are shared between tests, and leftovers in either would add
  // Cookie or Authorization headers to the requests compared here.
  void SetUp() override {
    webtest::clearProxyEnvironment();
    web::HttpCookieJar::sharedJar().removeAllForTesting();
    web::HttpCredentialStore::shared().removeAllForTesting();
  }
  static std::shared_ptr<ASIHTTPRequest> request(const std::string& url) {
    return ASIHTTPRequest::requestWithURL(QUrl(QString::fromStdString(url)));
  }
};

// A server that answers "/hop/N" with a redirect to "/hop/N-1" and "/hop/0" with the page.
LoopbackHttpServer::Script hops(int status) {
  return [status](LoopbackConnection& conn) {
    while (auto r = conn.readRequest(2.0)) {
      const std::string prefix = "/hop/";
      // The number in the path is the count of redirects still to come: /hop/2 leads to /hop/1 and
      // then /hop/0, which makes three requests. Any target without the prefix counts as 0 and
      // gets the page.
      const int n =
          r->target.rfind(prefix, 0) == 0 ? std::stoi(r->target.substr(prefix.size())) : 0;
      if (n == 0)
        conn.respond(200, "landed");
      else
        conn.respond(status, "moving", "Location: /hop/" + std::to_string(n - 1) + "\r\n");
    }
  };
}

TEST_F(ASIHTTPRequestRedirectTest, SeeOtherStatusesContinueAsGetWithoutBodyOrCallerHeaders) {
  for (int status : {301, 302, 303}) {
    SCOPED_TRACE(status);
    LoopbackHttpServer server(hops(status));
    auto r = request(server.url("/hop/1"));
    r->setRequestMethod("POST");
    r->appendPostData("payload");
    r->addRequestHeader("X-Panel", "1");
    r->addRequestHeader("User-Agent", "Panel/1");
    RecordingDelegate d;
    webtest::runToEnd(r, d);
    EXPECT_EQ(d.finished, 1);
    EXPECT_EQ(r->responseString(), "landed");
    EXPECT_EQ(r->redirectCount(), 1);
    // url() moves along with the redirect, while originalURL() keeps the address the request was
    // made with.
    EXPECT_EQ(r->url().path(), "/hop/0");
    EXPECT_EQ(r->originalURL().path(), "/hop/1");
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_TRUE(seen[1].body.empty());
    EXPECT_FALSE(seen[1].header("Content-Length"));
    // Both headers were set by the caller, but just the User-Agent survives the change to GET.
    EXPECT_FALSE(seen[1].header("X-Panel"));
    EXPECT_EQ(seen[1].header("User-Agent"), "Panel/1");
    EXPECT_EQ(seen[1].header("Accept-Encoding"), "gzip");
  }
}

TEST_F(ASIHTTPRequestRedirectTest, TemporaryRedirectKeepsMethodBodyAndHeaders) {
  LoopbackHttpServer server(hops(307));
  auto r = request(server.url("/hop/1"));
  r->setRequestMethod("PUT");
  r->appendPostData("payload");
  r->addRequestHeader("X-Panel", "1");
  RecordingDelegate d;
  webtest::runToEnd(r, d);
  EXPECT_EQ(d.finished, 1);
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "PUT");
  EXPECT_EQ(seen[1].body, "payload");
  EXPECT_EQ(seen[1].header("X-Panel"), "1");
}

TEST_F(ASIHTTPRequestRedirectTest, TemporaryRedirectSendsABodyFileAgain) {
  LoopbackHttpServer server(hops(307));
  auto r =
      web::ASIFormDataRequest::requestWithURL(QUrl(QString::fromStdString(server.url("/hop/2"))));
  r->addPostValue("caption", "title");
  // Bytes make the form multipart, with its body kept in a file. Two hops send that file three
  // times, so it must outlive each redirect and be read from its start again; a body sent from
  // where the last one stopped would be empty or cut short.
  r->addData(QByteArray(70000, 'j'), "photo.jpg", "image/jpeg", "source");
  RecordingDelegate d;
  webtest::runToEnd(r, d);
  EXPECT_EQ(d.finished, 1);
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].body.size(), r->postLength());
  // Comparing whole bodies also catches a boundary or part that changed between hops, which equal
  // lengths would not.
  EXPECT_EQ(seen[2].body, seen[0].body);
  EXPECT_EQ(seen[2].method, "POST");
}

TEST_F(ASIHTTPRequestRedirectTest, FiveRedirectsAreFollowedTheSixthFails) {
  LoopbackHttpServer server(hops(302));
  auto five = request(server.url("/hop/5"));
  RecordingDelegate d5;
  webtest::runToEnd(five, d5);
  EXPECT_EQ(d5.finished, 1);
  EXPECT_EQ(five->redirectCount(), 5);
  EXPECT_EQ(five->responseString(), "landed");

  // The limit counts redirects, not requests: /hop/5 takes six requests and succeeds, while /hop/6
  // would need a sixth redirect and fails with code 9.
  auto six = request(server.url("/hop/6"));
  RecordingDelegate d6;
  webtest::runToEnd(six, d6);
  EXPECT_EQ(d6.failed, 1);
  EXPECT_EQ(webtest::errorCode(*six), 9);
  EXPECT_EQ(six->error()->message, "The request failed because it redirected too many times");
}

TEST_F(ASIHTTPRequestRedirectTest, RedirectToAnotherOriginCarriesNoCredentials) {
  // Declared before the other server because that one's script uses its port. Locals are destroyed
  // in reverse order, so it also outlives that script.
  LoopbackHttpServer other([](LoopbackConnection& conn) {
    if (conn.readRequest()) conn.respond(200, "elsewhere");
  });
  LoopbackHttpServer first([&](LoopbackConnection& conn) {
    // Another host name for the same loopback address: another origin, cookies included.
    const std::string elsewhere = "http://localhost:" + std::to_string(other.port()) + "/landing";
    // A 307 keeps the caller's headers, so a header missing at the other origin was removed for
    // the change of origin and not by a switch to GET.
    if (conn.readRequest()) conn.respond(307, "", "Location: " + elsewhere + "\r\n");
  });
  // Placed in the jar directly, so that the very first request already carries a cookie. Seeing it
  // arrive at the first server gives its absence at the second a meaning.
  web::HttpCookieJar::sharedJar().setCookiesFromResponse({"sid=secret"},
                                                         QUrl(QString::fromStdString(first.url())));
  auto r = request(first.url("/start"));
  r->setRequestMethod("POST");
  r->appendPostData("the body");
  r->addRequestHeader("Authorization", "Bearer token");
  // This header and the next carry sign-in details under names of their own, so removing
  // Authorization alone would not be enough. X-Panel is the ordinary header that must get through.
  r->addRequestHeader("X-Verify-Credentials-Authorization", "OAuth x");
  r->addRequestHeader("X-Auth-Service-Provider", "https://provider.example/");
  r->addRequestHeader("X-Panel", "kept");
  RecordingDelegate d;
  webtest::runToEnd(r, d);
  EXPECT_EQ(d.finished, 1);
  ASSERT_EQ(first.requests().size(), 1u);
  EXPECT_EQ(first.requests()[0].header("Cookie"), "sid=secret");
  const auto seen = other.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, "the body");
  EXPECT_EQ(seen[0].header("X-Panel"), "kept");
  for (const char* name :
       {"Authorization", "Proxy-Authorization", "X-Verify-Credentials-Authorization",
        "X-Auth-Service-Provider", "Cookie"})
    EXPECT_FALSE(seen[0].header(name)) << name;
}

// A redirect that is not followed is not the service's answer: the request fails, so no
// caller takes it for a finished upload.
TEST_F(ASIHTTPRequestRedirectTest, RedirectsThatAreNotFollowedFailTheRequest) {
  // The first two name schemes other than http, the third has no host, and the last two send no
  // Location at all, including a 308, which would otherwise repeat the POST.
  const std::vector<std::pair<int, std::string>> cases = {
      {302, "Location: file:///etc/passwd\r\n"},
      {301, "Location: ftp://127.0.0.1/x\r\n"},
      {307, "Location: http://\r\n"},
      {303, ""},
      {308, ""},
  };
  for (const auto& [status, location] : cases) {
    SCOPED_TRACE(std::to_string(status) + " " + location);
    LoopbackHttpServer server([&](LoopbackConnection& conn) {
      if (conn.readRequest()) conn.respond(status, "moved", location);
    });
    auto r = request(server.url());
    r->setRequestMethod("POST");
    r->appendPostData("photo");
    RecordingDelegate d;
    webtest::runToEnd(r, d);
    EXPECT_EQ(d.finished, 0);
    EXPECT_EQ(d.failed, 1);
    EXPECT_EQ(webtest::errorCode(*r), ASIHTTPRequest::RedirectRefusedErrorType);
    EXPECT_EQ(r->error()->message,
              "the service sent the request to an address that is not followed");
    // The redirect's own status stays readable after the failure, and the count stays 0 because no
    // redirect was followed.
    EXPECT_EQ(r->responseStatusCode(), status);
    EXPECT_EQ(r->redirectCount(), 0);
  }
}

TEST_F(ASIHTTPRequestRedirectTest, PermanentRedirectKeepsMethodAndBodyLikeTemporary) {
  LoopbackHttpServer server(hops(308));
  auto r = request(server.url("/hop/1"));
  r->setRequestMethod("POST");
  r->appendPostData("payload");
  RecordingDelegate d;
  webtest::runToEnd(r, d);
  EXPECT_EQ(d.finished, 1);
  EXPECT_EQ(r->responseString(), "landed");
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].target, "/hop/0");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].body, "payload");
}

// Cookies the server sets come back on the next request, within their rules.
TEST_F(ASIHTTPRequestRedirectTest, CookiesComeBackWithinTheirRules) {
  LoopbackHttpServer server([](LoopbackConnection& conn) {
    while (auto r = conn.readRequest(2.0)) {
      // Five cookies in one reply, each testing one rule. The second has no Path, so it gets the
      // default derived from /set, which is the root, and therefore applies to /next as well.
      if (r->target == "/set")
        conn.send("HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/\r\nSet-Cookie: b=2\r\n"
                  "Set-Cookie: s=3; Secure\r\nSet-Cookie: f=4; Domain=example.com\r\n"
                  "Set-Cookie: p=5; Path=/private\r\nContent-Length: 0\r\n\r\n");
      else
        conn.respond(200, "ok");
    }
  });
  auto set = request(server.url("/set"));
  RecordingDelegate d1;
  webtest::runToEnd(set, d1);
  // The Secure cookie and the one for /private are among the four: they are accepted here and held
  // back only when a request does not fit them.
  EXPECT_EQ(set->responseCookies().size(), 4u) << "the foreign domain's cookie is refused";
  auto next = request(server.url("/next"));
  RecordingDelegate d2;
  webtest::runToEnd(next, d2);
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  // The cookie for /private is missing too, because /next lies outside that path.
  EXPECT_EQ(seen[1].header("Cookie"), "a=1; b=2")
      << "no Secure cookie over http, no foreign domain";
}

} // namespace
