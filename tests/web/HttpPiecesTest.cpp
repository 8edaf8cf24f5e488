#include "web/ASIHTTPRequest.h"
#include "web/http/HttpCookie.h"
#include "web/http/HttpCredentialStore.h"
#include "web/http/HttpInflater.h"
#include "web/http/HttpProxySettings.h"
#include "web/http/HttpUserAgent.h"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace web;

namespace {

QUrl url(const char* text) {
  return QUrl(QString::fromLatin1(text));
}

TEST(HttpUserAgentTest, NamesTheApplicationVersionSystemAndLocale) {
  EXPECT_EQ(HttpUserAgent::format("Lumiscope Pro", "2.0", "2.0", "6.1.0-18-amd64", "en_US"),
            "Lumiscope Pro 2.0 (X11; Linux 6.1.0-18-amd64; en_US)");
  EXPECT_EQ(HttpUserAgent::format("Lumiscope Pro", "2.0", "201", "6.1.0", "de_DE"),
            "Lumiscope Pro 2.0 rv:201 (X11; Linux 6.1.0; de_DE)");
  EXPECT_EQ(HttpUserAgent::format("Lumiscope Pro", std::nullopt, "201", "6.1.0", "C"),
            "Lumiscope Pro 201 (X11; Linux 6.1.0; C)");
  EXPECT_FALSE(HttpUserAgent::format(std::nullopt, "2.0", "2.0", "6.1.0", "en_US"));
  EXPECT_FALSE(HttpUserAgent::format("Lumiscope Pro", "2.0", "2.0", "", "en_US"));
}

TEST(HttpInflaterTest, EmptyBodiesStayEmptyAndTruncatedOnesGiveNothing) {
  EXPECT_EQ(ASIHTTPRequest::uncompressZippedData(QByteArray()), QByteArray());
  const QByteArray text(3000, 'q');
  QByteArray zlib = qCompress(text).mid(4); // qCompress prefixes the length to a zlib stream
  EXPECT_EQ(ASIHTTPRequest::uncompressZippedData(zlib), text);
  EXPECT_FALSE(ASIHTTPRequest::uncompressZippedData(zlib.left(zlib.size() - 3)));
  EXPECT_FALSE(ASIHTTPRequest::uncompressZippedData("plain text, not deflated"));
  EXPECT_EQ(HttpInflater::inflate(zlib, 1000).outcome, HttpInflater::Outcome::TooLarge);
}

TEST(HttpPiecesTest, Base64ForCredentials) {
  EXPECT_EQ(ASIHTTPRequest::base64forData("abc"), "YWJj");
  EXPECT_EQ(ASIHTTPRequest::base64forData("ab"), "YWI=");
  EXPECT_EQ(ASIHTTPRequest::base64forData("a"), "YQ==");
  EXPECT_EQ(ASIHTTPRequest::base64forData(""), "");
}

TEST(HttpCookieTest, ServersSetCookiesOnlyForTheirOwnDomain) {
  const QUrl from = url("http://www.photos.example/albums/2024");
  auto plain = HttpCookie::fromSetCookie("id=7", from);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->path, "/albums") << "the default path is the request's folder";
  EXPECT_TRUE(plain->matches(url("http://www.photos.example/albums/x")));
  EXPECT_FALSE(plain->matches(url("http://photos.example/albums/x"))) << "host-only";
  EXPECT_FALSE(plain->matches(url("http://www.photos.example/albumsX")));

  auto parent = HttpCookie::fromSetCookie("id=7; Domain=.photos.example; Path=/", from);
  ASSERT_TRUE(parent);
  EXPECT_TRUE(parent->matches(url("http://cdn.photos.example/")));
  EXPECT_FALSE(parent->matches(url("http://evilphotos.example/")));

  for (const char* foreign :
       {"id=7; Domain=other.example", "id=7; Domain=example", "id=7; Domain=ww.photos.example"})
    EXPECT_FALSE(HttpCookie::fromSetCookie(foreign, from)) << foreign;
  EXPECT_FALSE(HttpCookie::fromSetCookie("=nameless", from));
  EXPECT_FALSE(HttpCookie::fromSetCookie("id=1; Domain=0.0.1", url("http://127.0.0.1/")));

  auto secure =
      HttpCookie::fromSetCookie("s=1; Secure; Expires=Wed, 09 Jun 2100 10:18:14 GMT", from);
  ASSERT_TRUE(secure && secure->expires);
  EXPECT_FALSE(secure->matches(url("http://www.photos.example/albums")));
  EXPECT_TRUE(secure->matches(url("https://www.photos.example/albums")));
  auto gone = HttpCookie::fromSetCookie("s=1; Max-Age=0", from);
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->isExpired(QDateTime::currentDateTimeUtc()));
}

class HttpCredentialStoreTest : public ::testing::Test {
protected:
  void SetUp() override { store().removeAllForTesting(); }
  void TearDown() override { store().removeAllForTesting(); }
  static HttpCredentialStore& store() { return HttpCredentialStore::shared(); }
  static HttpCredentialsRef credentials(const std::string& user) {
    return std::make_shared<HttpCredentials>(HttpCredentials{user, "pw", ""});
  }
};

TEST_F(HttpCredentialStoreTest, RecordsAreComparedByIdentity) {
  auto a = credentials("a");
  auto sameContent = credentials("a");
  store().storeAuthenticationCredentials({a, url("http://h/1"), "Basic", std::nullopt, nullptr});
  store().storeAuthenticationCredentials(
      {sameContent, url("http://h/2"), "Basic", std::nullopt, nullptr});
  EXPECT_EQ(store().serverRecordCount(), 2u);
  store().storeAuthenticationCredentials({a, url("http://h/3"), "Basic", std::nullopt, nullptr});
  EXPECT_EQ(store().serverRecordCount(), 2u) << "the same object replaces its record";
  EXPECT_EQ(store().findServerCredentials(url("http://h/3"), 0, std::nullopt)->credentials, a);
  store().removeAuthenticationCredentials(credentials("a"));
  EXPECT_EQ(store().serverRecordCount(), 2u) << "an equal but distinct object removes nothing";
  store().removeAuthenticationCredentials(a);
  EXPECT_EQ(store().serverRecordCount(), 1u);
}

TEST_F(HttpCredentialStoreTest, RecordsFitTheSameSchemeHostPortAndRealm) {
  auto c = credentials("c");
  store().storeAuthenticationCredentials(
      {c, url("http://h:8080/a"), "Basic", std::string("R"), nullptr});
  struct Case {
    const char* url;
    int status;
    std::optional<std::string> realm;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"http://h:8080/other/path", 0, std::nullopt, true},
      {"http://h/other", 0, std::nullopt, false},
      {"https://h:8080/a", 0, std::nullopt, false},
      {"http://g:8080/a", 0, std::nullopt, false},
      {"http://h:8080/b", 401, std::string("S"), false},
      {"http://h:8080/b", 401, std::string("R"), true},
  };
  for (const Case& k : cases)
    EXPECT_EQ(store().findServerCredentials(url(k.url), k.status, k.realm).has_value(), k.fits)
        << k.url;
  // Before a challenge, a realm's credentials go only where its challenge reaches.
  auto photos = credentials("p");
  store().storeAuthenticationCredentials(
      {photos, url("http://k/photos/1"), "Basic", std::string("photos"), nullptr});
  for (const Case& k : std::vector<Case>{{"http://k/photos/2", 0, std::nullopt, true},
                                         {"http://k/photos/album/3", 0, std::nullopt, true},
                                         {"http://k/admin", 0, std::nullopt, false},
                                         {"http://k/photosphere", 0, std::nullopt, false},
                                         {"http://k/admin", 401, std::string("photos"), true}})
    EXPECT_EQ(store().findServerCredentials(url(k.url), k.status, k.realm).has_value(), k.fits)
        << k.url << " " << k.status;
  auto noRealm = credentials("n");
  store().storeAuthenticationCredentials(
      {noRealm, url("http://h:9/a"), "Basic", std::nullopt, nullptr});
  EXPECT_TRUE(store().findServerCredentials(url("http://h:9/x"), 401, std::string("S")));
}

TEST(HttpProxySettingsTest, ReadsProxyAddressesAndExemptions) {
  auto proxy = HttpProxySettings::parseProxy("http://me:p%40ss@proxy.lan:3128");
  ASSERT_TRUE(proxy);
  EXPECT_EQ(proxy->hostName(), "proxy.lan");
  EXPECT_EQ(proxy->port(), 3128);
  EXPECT_EQ(proxy->user(), "me");
  EXPECT_EQ(proxy->password(), "p@ss");
  EXPECT_EQ(HttpProxySettings::parseProxy("proxy.lan")->port(), 1080);
  EXPECT_EQ(HttpProxySettings::parseProxy("socks5://proxy.lan:1081")->type(),
            QNetworkProxy::Socks5Proxy);
  EXPECT_FALSE(HttpProxySettings::parseProxy("https://proxy.lan:443")) << "not a kind we speak";
  EXPECT_TRUE(HttpProxySettings::isExempt("*", "anything"));
  EXPECT_TRUE(HttpProxySettings::isExempt("a.example, .photos.example", "cdn.photos.example"));
  EXPECT_TRUE(HttpProxySettings::isExempt("photos.example:443", "photos.example"));
  EXPECT_FALSE(HttpProxySettings::isExempt("photos.example", "evilphotos.example"));
}

} // namespace
