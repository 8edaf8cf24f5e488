/*
 * Checks that URLConnection undoes a body's Content-Encoding before its delegate sees the data. A
 * loopback server sends the same document in several codings, a Recorder gathers the bytes and
 * counts the endings, and the test waits until either ending has come.
 */
#include "web/URLConnection.h"
#include "WebTestSupport.h"
#include "support/LoopbackHttpServer.h"
#include "web/http/HttpCookieJar.h"

using testsupport::LoopbackConnection;
using testsupport::LoopbackHttpServer;

namespace {

struct Recorder : web::URLConnectionDelegate {
  QByteArray data;
  int finishes = 0;
  int failures = 0;
  // Data may arrive in several pieces, so they are joined and compared only at the end.
  void connectionDidReceiveData(web::URLConnection&, const QByteArray& bytes) override {
    data.append(bytes);
  }
  void connectionDidFailWithError(web::URLConnection&, const foundation::Error&) override {
    ++failures;
  }
  void connectionDidFinishLoading(web::URLConnection&) override { ++finishes; }
  bool ended() const { return finishes + failures > 0; }
};

// A body a server compressed, asked or not, reaches the delegate as the document itself; a
// damaged one fails the connection instead of handing over bytes no one can read.
TEST(URLConnectionTest, CompressedBodiesReachTheDelegateDecoded) {
  webtest::clearProxyEnvironment();
  web::HttpCookieJar::sharedJar().removeAllForTesting();
  const std::string document = "{\"id\":42,\"text\":\"" + std::string(3000, 'w') + "\"}";
  // The number is zlib's window setting: 31 writes a gzip wrapper, 15 a zlib wrapper and -15 bare
  // deflate data. Both of the latter are sent as "deflate", and both must decode.
  std::string damaged = webtest::compress(document, 31);
  // Changing a byte in the middle leaves the gzip header whole, so the damage lies in the data
  // behind it.
  damaged[damaged.size() / 2] ^= 0x5A;
  struct Case {
    const char* coding;
    std::string body;
    bool decodes;
  };
  const Case cases[] = {{"gzip", webtest::compress(document, 31), true},
                        {"deflate", webtest::compress(document, 15), true},
                        {"deflate", webtest::compress(document, -15), true},
                        {"identity", document, true},
                        {"gzip", damaged, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.coding) + (c.decodes ? "" : ", damaged"));
    // The handler refers to the current case, which outlives the server, as both belong to this
    // pass of the loop.
    LoopbackHttpServer server([&c](LoopbackConnection& conn) {
      if (conn.readRequest())
        conn.send("HTTP/1.1 200 OK\r\nContent-Encoding: " + std::string(c.coding) +
                  "\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body);
    });
    Recorder recorder;
    web::URLConnection connection(
        web::NSMutableURLRequest(QUrl(QString::fromStdString(server.url()))), &recorder);
    ASSERT_TRUE(webtest::waitUntil([&] { return recorder.ended(); }));
    // Exactly one ending is expected: a damaged body must fail once and not report a finish as
    // well.
    EXPECT_EQ(recorder.finishes, c.decodes ? 1 : 0);
    EXPECT_EQ(recorder.failures, c.decodes ? 0 : 1);
    if (c.decodes) EXPECT_EQ(recorder.data.toStdString(), document);
  }
}

} // namespace
