/*
 * Sends form requests to a loopback HTTP server and compares the method, headers and body that
 * arrived with the expected ones. form() aims a request at the fixture's current server, a test
 * adds fields or bytes, and send() runs it to its end and returns what the server recorded. Text
 * fields alone should give a URL-encoded body, while one added block of bytes turns the whole body
 * into multipart. The last test swaps in a slower server so that it can inspect the body file
 * during the request.
 */
#include "web/ASIFormDataRequest.h"
#include "WebTestSupport.h"
#include "support/LoopbackHttpServer.h"
#include "web/http/HttpCookieJar.h"

#include <sys/stat.h>

#include <filesystem>

using testsupport::LoopbackConnection;
using testsupport::LoopbackHttpServer;
using web::ASIFormDataRequest;
using webtest::RecordingDelegate;

namespace {

class ASIFormDataRequestTest : public ::testing::Test {
protected:
  // The cookie jar is shared and proxy settings live in the environment, so both are cleared lest
  // an earlier test change what is sent or where it goes.
  void SetUp() override {
    webtest::clearProxyEnvironment();
    web::HttpCookieJar::sharedJar().removeAllForTesting();
    server_ = std::make_unique<LoopbackHttpServer>([](LoopbackConnection& conn) {
      while (conn.readRequest(2.0))
        conn.respond(200, "ok");
    });
  }
  std::shared_ptr<ASIFormDataRequest> form() {
    return ASIFormDataRequest::requestWithURL(QUrl(QString::fromStdString(server_->url("/form"))));
  }
  // Takes the last recorded request, because the server also keeps those of earlier sends in the
  // same test. With nothing recorded, the expectation fails and an empty record is returned, since
  // back() on an empty vector is undefined.
  testsupport::RecordedRequest send(const std::shared_ptr<ASIFormDataRequest>& request) {
    RecordingDelegate d;
    webtest::runToEnd(request, d);
    EXPECT_EQ(d.finished, 1);
    const auto seen = server_->requests();
    EXPECT_FALSE(seen.empty());
    return seen.empty() ? testsupport::RecordedRequest{} : seen.back();
  }

  std::unique_ptr<LoopbackHttpServer> server_;
};

TEST_F(ASIFormDataRequestTest, TextFieldsAreUrlEncoded) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;
  };
  // A space must become %20 rather than a plus sign, a repeated key keeps both values in order,
  // and UTF-8 text is escaped byte by byte: the two bytes c3 a9 become %C3%A9.
  const std::vector<Case> cases = {
      {{{"a", "x"}, {"b", "y"}}, "a=x&b=y"},
      {{{"message", "a b&c"}}, "message=a%20b%26c"},
      {{{"k", "x"}, {"k", "y"}}, "k=x&k=y"},
      {{{"t", "caf\xc3\xa9 ~*'()"}}, "t=caf%C3%A9%20%7E%2A%27%28%29"},
  };
  for (const Case& c : cases) {
    auto r = form();
    r->setRequestMethod("POST");
    for (const auto& [key, value] : c.fields)
      r->addPostValue(value, key);
    const auto seen = send(r);
    EXPECT_EQ(seen.body, c.body);
    EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(seen.header("Content-Length"), std::to_string(c.body.size()));
  }
  auto number = form();
  number->addPostValue(42, "count");
  EXPECT_EQ(send(number).body, "count=42");
}

TEST_F(ASIFormDataRequestTest, BytesMakeTheBodyMultipart) {
  auto r = form();
  r->setRequestMethod("POST");
  r->addPostValue("x", "a");
  r->addPostValue("y", "b");
  // The length is given as 8, two control bytes and six letters, so the literal's closing NUL
  // stays out of the part.
  r->addData(QByteArray("\x01\x02pixels", 8), "c");
  const auto seen = send(r);
  // The text values added earlier become parts too, ahead of the bytes. The line break before a
  // boundary belongs to the delimiter, not to the value before it.
  const std::string expected = "--0xKhTmLbOuNdArY\r\n"
                               "Content-Disposition: form-data; name=\"a\"\r\n\r\nx"
                               "\r\n--0xKhTmLbOuNdArY\r\n"
                               "Content-Disposition: form-data; name=\"b\"\r\n\r\ny"
                               "\r\n--0xKhTmLbOuNdArY\r\n"
                               "Content-Disposition: form-data; name=\"c\"; filename=\"file\"\r\n"
                               "Content-Type: application/octet-stream\r\n\r\n"
                               "\x01\x02pixels"
                               "\r\n--0xKhTmLbOuNdArY--\r\n";
  EXPECT_EQ(seen.body, expected);
  EXPECT_EQ(seen.header("Content-Type"),
            "multipart/form-data; charset=utf-8; boundary=0xKhTmLbOuNdArY");
  EXPECT_EQ(r->postFormat(), ASIFormDataRequest::ASIMultipartFormDataPostFormat);
}

TEST_F(ASIFormDataRequestTest, OnlyBytesNeedNoPartSeparator) {
  auto r = form();
  r->addData(QByteArray("JPEG"), "photo.jpg", "image/jpeg", "source");
  const auto seen = send(r);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, "--0xKhTmLbOuNdArY\r\n"
                       "Content-Disposition: form-data; name=\"source\"; filename=\"photo.jpg\"\r\n"
                       "Content-Type: image/jpeg\r\n\r\nJPEG\r\n--0xKhTmLbOuNdArY--\r\n");
}

TEST_F(ASIFormDataRequestTest, ABoundaryFoundInTheContentIsReplaced) {
  auto r = form();
  // The content holds the default boundary as a complete closing delimiter, which would end the
  // body early if that boundary were kept.
  r->addData(QByteArray("before\r\n--0xKhTmLbOuNdArY--\r\nafter"), "f");
  const auto seen = send(r);
  const std::string boundary = r->boundary();
  EXPECT_NE(boundary, "0xKhTmLbOuNdArY");
  EXPECT_EQ(seen.header("Content-Type"),
            "multipart/form-data; charset=utf-8; boundary=" + boundary);
  EXPECT_EQ(seen.body.rfind("--" + boundary + "\r\n", 0), 0u);
  // The opening boundary starts at offset 2, after its two dashes, so a search from 3 skips it.
  // The next hit must be the closing one, which has just four bytes after it: two dashes, CR and
  // LF.
  EXPECT_EQ(seen.body.find(boundary, 3), seen.body.size() - boundary.size() - 4)
      << "only at both ends";
}

TEST_F(ASIFormDataRequestTest, NothingAddedSendsWhatThePlainRequestSends) {
  auto r = form();
  r->setRequestMethod("POST");
  const auto seen = send(r);
  EXPECT_TRUE(seen.body.empty());
  EXPECT_FALSE(seen.header("Content-Type"));
  EXPECT_FALSE(seen.header("Content-Length"));
}

TEST_F(ASIFormDataRequestTest, TheBodyFileIsPrivateAndGoesWithTheRequest) {
  // The reply waits, so the start callback (on the main thread) finds the file still there
  // however busy the machine is.
  server_ = std::make_unique<LoopbackHttpServer>([](LoopbackConnection& conn) {
    if (!conn.readRequest(5.0)) return;
    conn.stall(1.5);
    conn.respond(200, "ok");
  });
  // form() reads the server's address when called, so it has to come after the server is replaced.
  auto r = form();
  r->addData(QByteArray(1000, 'z'), "f");
  RecordingDelegate d;
  std::string path;
  mode_t fileMode = 0, folderMode = 0;
  d.onStarted = [&](web::ASIHTTPRequest& request) {
    path = request.postBodyFilePath();
    struct stat st {};
    // The mask drops the file type bits, so 0100600 becomes 0600. If stat fails the mode stays 0
    // and the checks below fail.
    if (::stat(path.c_str(), &st) == 0) fileMode = st.st_mode & 0777;
    if (::stat(std::filesystem::path(path).parent_path().c_str(), &st) == 0)
      folderMode = st.st_mode & 0777;
  };
  webtest::runToEnd(r, d);
  EXPECT_EQ(d.finished, 1);
  // An empty path would also count as not existing, so the removal check below means something
  // only once a path was seen.
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(fileMode, 0600u);
  EXPECT_EQ(folderMode, 0700u);
  EXPECT_FALSE(std::filesystem::exists(path)) << "removed when the request ended";
  EXPECT_EQ(server_->requests().back().body.size(), r->postLength());
}

} // namespace
