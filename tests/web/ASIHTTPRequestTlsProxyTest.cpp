/*
 * Checks how requests treat TLS certificates and the proxies named in the environment, using
 * loopback servers that play the origin and the proxy. One test certificate authority is made for
 * the whole suite and registered with the TLS configuration, and each TLS server gets a
 * certificate issued for its test. Proxies are chosen by setting environment variables before the
 * request is made, so these are cleared before and after each test. The origin's replies echo the
 * target they were asked for, which shows the form of request each route produced.
 */
#include "WebTestSupport.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestCertificateAuthority.h"
#include "web/http/HttpCookieJar.h"
#include "web/http/HttpCredentialStore.h"
#include "web/http/HttpTlsConfiguration.h"

#include <mutex>

using testsupport::LoopbackConnection;
using testsupport::LoopbackHttpServer;
using testsupport::TestCertificateAuthority;
using web::ASIHTTPRequest;
using webtest::RecordingDelegate;

namespace {

class ASIHTTPRequestTlsProxyTest : public ::testing::Test {
protected:
  // Runs once before the first test, so the authority is registered before any TLS request is
  // made. Its certificate must come from the same object that later issues the servers'
  // certificates.
  static void SetUpTestSuite() {
    authority_ = new TestCertificateAuthority;
    ASSERT_TRUE(authority_->ok()) << "openssl could not make the test authority";
    web::HttpTlsConfiguration::addCertificateAuthorityForTesting(
        QByteArray::fromStdString(authority_->certificatePem()));
  }
  static void TearDownTestSuite() {
    delete authority_;
    authority_ = nullptr;
  }
  void SetUp() override {
    webtest::clearProxyEnvironment();
    web::HttpCookieJar::sharedJar().removeAllForTesting();
    web::HttpCredentialStore::shared().removeAllForTesting();
  }
  // setenv changes the whole process, so a variable set by the last test here would otherwise
  // still be in force for tests of other fixtures.
  void TearDown() override { webtest::clearProxyEnvironment(); }

  static LoopbackHttpServer::Options tlsOptions(const TestCertificateAuthority::Certificate& c) {
    LoopbackHttpServer::Options options;
    options.certificateFile = c.certificateFile;
    options.keyFile = c.keyFile;
    return options;
  }
  static std::shared_ptr<ASIHTTPRequest> request(const std::string& url) {
    return ASIHTTPRequest::requestWithURL(QUrl(QString::fromStdString(url)));
  }
  // Builds a script that answers each request with the body, a space and the request target:
  // answer("secure") asked for /page replies "secure /page". The text is captured by value because
  // the script runs after this function has returned.
  static LoopbackHttpServer::Script answer(const std::string& body) {
    return [body](LoopbackConnection& conn) {
      while (auto r = conn.readRequest(2.0))
        conn.respond(200, body + " " + r->target);
    };
  }

  static TestCertificateAuthority* authority_;
};

TestCertificateAuthority* ASIHTTPRequestTlsProxyTest::authority_ = nullptr;

TEST_F(ASIHTTPRequestTlsProxyTest, TrustedCertificateForTheHostConnects) {
  LoopbackHttpServer server(answer("secure"),
                            tlsOptions(authority_->issue("good", "IP:127.0.0.1")));
  auto r = request(server.url("/page"));
  RecordingDelegate d;
  webtest::runToEnd(r, d);
  EXPECT_EQ(d.finished, 1) << (r->underlyingError() ? r->underlyingError()->message : "");
  EXPECT_EQ(r->responseString(), "secure /page");
}

TEST_F(ASIHTTPRequestTlsProxyTest, UntrustedOrMisnamedCertificatesFail) {
  // Each certificate has one fault. The first names the right address but is not signed by the
  // test authority; the second is signed by it but names another host. So the check of the signer
  // and the check of the name are each tested alone.
  const std::vector<std::pair<const char*, TestCertificateAuthority::Certificate>> cases = {
      {"self-signed", authority_->selfSigned("stranger", "IP:127.0.0.1")},
      {"another host's", authority_->issue("other", "DNS:other.example")},
  };
  for (const auto& [name, certificate] : cases) {
    SCOPED_TRACE(name);
    LoopbackHttpServer server(answer("never"), tlsOptions(certificate));
    auto r = request(server.url("/page"));
    RecordingDelegate d;
    webtest::runToEnd(r, d);
    EXPECT_EQ(d.failed, 1);
    EXPECT_EQ(webtest::errorCode(*r), 1);
    EXPECT_EQ(r->error()->message, "A connection failure occurred: SSL problem (possibly a "
                                   "bad/expired/self-signed certificate)");
    // The handshake has to fail before the request is written, so its path and headers do not
    // reach such a server.
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST_F(ASIHTTPRequestTlsProxyTest, SecureRequestsAreNeverRedirectedToPlainHttp) {
  // A real server stands at the redirect's target, so following the redirect would succeed and be
  // recorded. It is declared before the TLS server, whose script refers to it.
  LoopbackHttpServer plain(answer("plain"));
  LoopbackHttpServer server(
      [&](LoopbackConnection& conn) {
        if (conn.readRequest()) conn.respond(302, "", "Location: " + plain.url("/down") + "\r\n");
      },
      tlsOptions(authority_->issue("redirecting", "IP:127.0.0.1")));
  auto r = request(server.url("/up"));
  RecordingDelegate d;
  webtest::runToEnd(r, d);
  EXPECT_EQ(d.failed, 1) << "the redirect's answer is not the service's";
  EXPECT_EQ(webtest::errorCode(*r), ASIHTTPRequest::RedirectRefusedErrorType);
  EXPECT_EQ(r->error()->message, "the service sent the request to an address that is not followed");
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(ASIHTTPRequestTlsProxyTest, PlainRequestsGoToTheProxyInAbsoluteForm) {
  LoopbackHttpServer proxy(answer("proxied"));
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  // The origin's name is never looked up here: the proxy does that.
  auto r = request("http://photos.invalid:8080/feed?x=1");
  RecordingDelegate d;
  webtest::runToEnd(r, d);
  EXPECT_EQ(d.finished, 1);
  // The echoed target is the full URL, as a proxy needs it to find the origin. A server reached
  // directly is sent only the path.
  EXPECT_EQ(r->responseString(), "proxied http://photos.invalid:8080/feed?x=1");
  EXPECT_EQ(r->proxyHost(), "127.0.0.1");
  ASSERT_EQ(proxy.requests().size(), 1u);
  // Host names the origin and its port, not the proxy.
  EXPECT_EQ(proxy.requests()[0].header("Host"), "photos.invalid:8080");
}

TEST_F(ASIHTTPRequestTlsProxyTest, PlainProxiesGetTheirCredentialsAfterAsking) {
  const std::string expected = "Basic " + QByteArray("me:pw").toBase64().toStdString();
  LoopbackHttpServer proxy([&](LoopbackConnection& conn) {
    while (auto r = conn.readRequest(2.0)) {
      // A request without the header compares unequal, so it falls through to the challenge.
      if (r->header("Proxy-Authorization") == expected)
        conn.respond(200, "through");
      else
        conn.respond(407, "", "Proxy-Authenticate: Basic realm=\"office\"\r\n");
    }
  });
  setenv("http_proxy", ("http://me:pw@127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  auto r = request("http://photos.invalid/a");
  RecordingDelegate d;
  webtest::runToEnd(r, d);
  EXPECT_EQ(r->responseString(), "through");
  auto again = request("http://photos.invalid/b");
  RecordingDelegate d2;
  webtest::runToEnd(again, d2);
  EXPECT_EQ(again->responseString(), "through");
  // The first request is sent twice, once to be refused with 407 and once with credentials; the
  // second is sent once, which makes 3. Credentials left from another test would spoil this count,
  // hence the clearing in SetUp.
  EXPECT_EQ(proxy.requests().size(), 3u) << "the second request presents them before it is asked";
}

TEST_F(ASIHTTPRequestTlsProxyTest, AnUnansweredProxyChallengeSaysTheProxyAsked) {
  LoopbackHttpServer proxy([](LoopbackConnection& conn) {
    while (conn.readRequest(2.0))
      conn.respond(407, "", "Proxy-Authenticate: Basic realm=\"office\"\r\n");
  });
  // The proxy's address carries no user name or password, so there is nothing to answer the 407
  // with and the request ends with code 3.
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  auto r = request("http://photos.invalid/a");
  RecordingDelegate d;
  webtest::runToEnd(r, d);
  EXPECT_EQ(d.failed, 1);
  EXPECT_EQ(webtest::errorCode(*r), 3);
  EXPECT_EQ(r->error()->message, "The proxy server asks for a user name and password");
}

// The name a proxy thread was asked for, read by the test's thread.
class AskedName {
public:
  void set(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
  }
  // Returns a copy made under the lock; a reference would be read after the lock is gone.
  std::string get() const {
    std::lock_guard lock(mutex_);
    return name_;
  }

private:
  mutable std::mutex mutex_;
  std::string name_;
};

// A SOCKS5 proxy without authentication that records the name it was asked for and
// connects every request to the loopback origin.
LoopbackHttpServer::Script socksProxy(uint16_t originPort, AskedName* askedFor) {
  // The port and the pointer are copied into the script, so the AskedName itself has to outlive
  // the server. The test declares it before the proxy for that reason.
  return [=](LoopbackConnection& conn) {
    // A SOCKS5 greeting is the version, 5, then the number of authentication methods offered, then
    // one byte for each. The methods are read to clear them from the stream but not looked at.
    auto greeting = conn.readBytes(2);
    if (!greeting || (*greeting)[0] != 5 || !conn.readBytes(size_t((unsigned char)(*greeting)[1])))
      return;
    // Version 5 and method 0, no authentication. The length is given because the second byte is a
    // NUL.
    conn.send(std::string("\x05\x00", 2));
    // Version, command, a reserved byte and the address type. Only type 3, a name, is served: a
    // client that looked the name up itself would send an address and be dropped.
    auto request = conn.readBytes(4);
    if (!request || (*request)[3] != 3) return; // a domain name
    auto length = conn.readBytes(1);
    // A length byte comes before the name, 14 for "photos.invalid". It goes through unsigned char
    // because a length above 127 could be negative as a plain char and turn into a huge size_t.
    // The two port bytes that follow are read and ignored.
    auto name = conn.readBytes(size_t((unsigned char)(*length)[0]));
    if (!name || !conn.readBytes(2)) return;
    // Stored before the reply goes out, so the name is in place by the time the client can finish.
    askedFor->set(*name);
    conn.send(std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x00", 10));
    conn.tunnelTo(originPort);
  };
}

TEST_F(ASIHTTPRequestTlsProxyTest, Socks5ProxiesCarryTheNameToTheOrigin) {
  LoopbackHttpServer origin(answer("via socks"));
  AskedName askedFor;
  LoopbackHttpServer proxy(socksProxy(origin.port(), &askedFor));
  // The socks5h scheme leaves looking up the name to the proxy, which this name depends on since
  // it does not resolve.
  setenv("all_proxy", ("socks5h://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  auto r = request("http://photos.invalid:8080/feed");
  RecordingDelegate d;
  webtest::runToEnd(r, d);
  EXPECT_EQ(d.finished, 1) << (r->underlyingError() ? r->underlyingError()->message : "");
  EXPECT_EQ(r->responseString(), "via socks /feed") << "origin-form through SOCKS";
  EXPECT_EQ(askedFor.get(), "photos.invalid");
}

TEST_F(ASIHTTPRequestTlsProxyTest, NoProxyListsAreHonoured) {
  LoopbackHttpServer proxy(answer("proxied"));
  LoopbackHttpServer origin(answer("direct"));
  // The proxy's address is given without a scheme here.
  setenv("http_proxy", ("127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  // The matching entry is second and follows a space, so the list has to be split at commas and
  // its entries trimmed.
  setenv("no_proxy", "example.com, 127.0.0.1", 1);
  auto r = request(origin.url("/x"));
  RecordingDelegate d;
  webtest::runToEnd(r, d);
  EXPECT_EQ(r->responseString(), "direct /x");
  EXPECT_TRUE(proxy.requests().empty());
}

// A proxy that wants "user:pw" before it opens a tunnel to the TLS origin.
LoopbackHttpServer::Script tunnellingProxy(uint16_t originPort) {
  const std::string expected = "Basic " + QByteArray("user:pw").toBase64().toStdString();
  return [=](LoopbackConnection& conn) {
    auto r = conn.readRequest();
    if (!r || r->method != "CONNECT") return;
    if (r->header("Proxy-Authorization") != expected) {
      // The connection closes after the challenge, so the client has to open a new one to repeat
      // its CONNECT with credentials.
      conn.respond(407, "credentials please",
                   "Proxy-Authenticate: Basic realm=\"proxy\"\r\nConnection: close\r\n");
      return;
    }
    // Only the head is sent: after the blank line every byte belongs to the TLS exchange between
    // client and origin.
    conn.send("HTTP/1.1 200 Connection established\r\n\r\n");
    conn.tunnelTo(originPort);
  };
}

TEST_F(ASIHTTPRequestTlsProxyTest, SecureRequestsTunnelThroughAProxyThatAsksForCredentials) {
  // The client checks the origin's certificate through the tunnel, so it names the origin's
  // address.
  LoopbackHttpServer origin(answer("tunnelled"),
                            tlsOptions(authority_->issue("origin", "IP:127.0.0.1")));
  LoopbackHttpServer proxy(tunnellingProxy(origin.port()));
  setenv("https_proxy", ("http://user:pw@127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  auto r = request(origin.url("/secret"));
  RecordingDelegate d;
  webtest::runToEnd(r, d);
  EXPECT_EQ(d.finished, 1) << (r->error() ? r->error()->message : "");
  EXPECT_EQ(r->responseString(), "tunnelled /secret");
  const auto asked = proxy.requests();
  // One CONNECT refused with 407 and one accepted. What passes through the tunnel afterwards is
  // not seen by the proxy as requests.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].target, "127.0.0.1:" + std::to_string(origin.port()));
  ASSERT_EQ(origin.requests().size(), 1u);
  EXPECT_FALSE(origin.requests()[0].header("Proxy-Authorization"))
      << "proxy credentials stay with the proxy";

  // Without credentials in the proxy's address the challenge cannot be answered.
  web::HttpCredentialStore::shared().removeAllForTesting();
  setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  auto refused = request(origin.url("/secret"));
  RecordingDelegate d2;
  webtest::runToEnd(refused, d2);
  EXPECT_EQ(webtest::errorCode(*refused), 3);
}

} // namespace
