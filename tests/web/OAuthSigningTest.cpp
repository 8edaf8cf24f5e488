/*
 * Checks OAuth 1.0 signing with HMAC-SHA1 and the encoding helpers it rests on. The fixture
 * replaces the timestamp, nonce and random sources with fixed ones, so that base strings,
 * signatures and whole headers can be compared with literals. The signing tests build a request,
 * set method and parameters, then prepare it and read back header, body and address, or ask for
 * the base string directly. OARequestHeader is tested for producing header text alone. The tests
 * outside the fixture need no fixed clock and cover percent-encoding, callback addresses and the
 * setting of header fields.
 */
#include "web/OAMutableURLRequest.h"
#include "web/OARequestHeader.h"
#include "web/OAuthCallback.h"
#include "web/OAuthClock.h"
#include "web/StringURLEncoding.h"

#include <gtest/gtest.h>

#include <regex>

using namespace web;

namespace {

// Fixed timestamps and nonces for the duration of a test.
class OAuthSigningTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Supplies the timestamp, a ready-made nonce and a random number, in that order. The last one
    // matters to the echo header test, where the nonce is computed.
    OAuthClock::setForTesting({[] { return int64_t(1300000000); }, [] { return "NONCE-1"; },
                               [] { return uint32_t(12345); }});
  }
  // The replacement is shared by the whole process, so without this reset later tests would go on
  // signing with a fixed time and nonce.
  void TearDown() override { OAuthClock::resetForTesting(); }

  const OAConsumer consumer_{"ck", "cs"};
};

std::string authorization(const NSMutableURLRequest& request) {
  // A missing header reads as empty text, so a comparison fails with a message instead of the test
  // reading an empty optional.
  return request.valueForHTTPHeaderField("Authorization").value_or("");
}

} // namespace

// The published photo-sharing example (RFC 5849 section 1.2, with the timestamp and nonce
// of the OAuth 1.0 appendix that its signature tR3+... belongs to).
TEST_F(OAuthSigningTest, PublishedPhotoSharingExample) {
  // Overrides what SetUp installed, since the known signature holds only for this exact timestamp
  // and nonce.
  OAuthClock::setForTesting(
      {[] { return int64_t(1191242096); }, [] { return "kllo9940pd9333jh"; }, {}});
  OAMutableURLRequest request(
      QUrl("http://photos.example.net/photos?file=vacation.jpg&size=original"),
      OAConsumer("dpf43f3p2l4k3l03", "kd24iq12o263ja94"),
      OAToken("nnpp935s01sl7vtp", "pfsferu6ol9j7j98"), "Photos");
  request.prepare();
  // Three parts joined by "&": method, address without its query, and the sorted parameters, the
  // last two percent-encoded as a whole. Hence "=" shows up as %3D and the "&" between pairs as
  // %26. The query's file and size are sorted in among the OAuth values, while the realm is left
  // out.
  EXPECT_EQ(request.signatureBaseString(),
            "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26"
            "oauth_consumer_key%3Ddpf43f3p2l4k3l03%26oauth_nonce%3Dkllo9940pd9333jh%26"
            "oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1191242096%26"
            "oauth_token%3Dnnpp935s01sl7vtp%26oauth_version%3D1.0%26size%3Doriginal");
  EXPECT_EQ(request.signature(), "tR3+Ty81lMeYAr/Fid0kMTYa/WM=");
  // The signature is Base64 text, so its "+", "/" and "=" are escaped in the header as %2B, %2F
  // and %3D.
  EXPECT_EQ(authorization(request),
            "OAuth realm=\"Photos\", oauth_consumer_key=\"dpf43f3p2l4k3l03\", "
            "oauth_token=\"nnpp935s01sl7vtp\", oauth_signature_method=\"HMAC-SHA1\", "
            "oauth_signature=\"tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D\", "
            "oauth_timestamp=\"1191242096\", oauth_nonce=\"kllo9940pd9333jh\", "
            "oauth_version=\"1.0\"");
  // Signing again with nothing changed gives the same header.
  const std::string first = authorization(request);
  request.prepare();
  EXPECT_EQ(authorization(request), first);
  EXPECT_EQ(request.timeoutInterval(), 10.0);
  EXPECT_EQ(request.cachePolicy(), NSMutableURLRequest::CachePolicy::ReloadIgnoringLocalCacheData);
}

TEST_F(OAuthSigningTest, XAuthValuesAreSignedInTheBodyNeverInTheHeader) {
  OAMutableURLRequest request(QUrl("https://api.twitter.example/oauth/access_token"), consumer_);
  request.setHTTPMethod("POST");
  // The password holds "&", a space and "=", which would split or alter the pair if they went into
  // the body unescaped.
  request.setParameters({{"x_auth_mode", "client_auth"},
                         {"x_auth_username", "ann"},
                         {"x_auth_password", "p&ss w=rd"}});
  request.prepare();
  EXPECT_EQ(request.HTTPBody(),
            "x_auth_mode=client_auth&x_auth_username=ann&x_auth_password=p%26ss%20w%3Drd");
  // Looked up in lower case on purpose: field names match without regard to case.
  EXPECT_EQ(request.valueForHTTPHeaderField("content-type"), "application/x-www-form-urlencoded");
  // The length counts the encoded body, not the values as they were set.
  EXPECT_EQ(request.valueForHTTPHeaderField("Content-Length"),
            std::to_string(request.HTTPBody().size()));
  // Without a token the key is the consumer secret and "&", and no oauth_token goes in.
  EXPECT_EQ(request.signature(), "Z/NyW1QQY/jYi8Jzi57iHMDaUR8=");
  const std::string header = authorization(request);
  EXPECT_TRUE(header.starts_with("OAuth realm=\"\", oauth_consumer_key=\"ck\", "
                                 "oauth_signature_method=\"HMAC-SHA1\", "))
      << header;
  // Looks for the parameter names, the user name and the password in its encoded form.
  // "oauth_token" must be missing too, because no token was given.
  for (const char* absent : {"x_auth", "ann", "p%26ss", "oauth_token"})
    EXPECT_EQ(header.find(absent), std::string::npos) << absent;
  // The parameters of a POST leave the address untouched.
  EXPECT_EQ(request.URL().toString(), "https://api.twitter.example/oauth/access_token");
}

TEST_F(OAuthSigningTest, WhatGoesIntoTheBaseString) {
  // The address's query is decoded, re-encoded and signed; the address is cut before "?".
  OAMutableURLRequest get(QUrl("https://Host.example:8443/a/b?q=caf%C3%A9%20x&n=1"), consumer_,
                          OAToken("tk", "ts"));
  // The host is lower-cased and the port 8443 stays. Values are escaped twice, once as a pair and
  // once as part of the base string: the space goes from %20 to %2520 and the accented letter from
  // %C3%A9 to %25C3%25A9. "n" sorts before the oauth_ names and "q" after them.
  const std::string base = get.signatureBaseString();
  EXPECT_TRUE(base.starts_with("GET&https%3A%2F%2Fhost.example%3A8443%2Fa%2Fb&n%3D1%26")) << base;
  EXPECT_NE(base.find("%26q%3Dcaf%25C3%25A9%2520x"), std::string::npos) << base;

  // Whole pairs sort by byte: "a-b=" before "a=".
  OAMutableURLRequest post(QUrl("https://host.example/p"), consumer_);
  post.setHTTPMethod("POST");
  post.setParameters({{"a", "1"}, {"a-b", "2"}});
  // "-" is byte 0x2D and "=" is 0x3D, so comparing whole pairs puts "a-b=2" first. Sorting by name
  // alone would put "a" first and change the signature.
  EXPECT_NE(post.signatureBaseString().find("a-b%3D2%26a%3D1%26oauth_consumer_key"),
            std::string::npos);

  // A multipart body signs the OAuth pairs and the token's only.
  post.setValue("multipart/form-data; boundary=xyz", "Content-Type");
  // The parameters set above are no longer reported once the content type is multipart.
  EXPECT_FALSE(post.parameters());
  EXPECT_EQ(post.signatureBaseString().find("a-b"), std::string::npos);

  // Setting GET parameters replaces the query.
  get.setParameters({{"status", "hi there"}});
  // Both old pairs, q and n, are gone, and the space is written as %20, not as a plus.
  EXPECT_EQ(get.URL().toString(QUrl::FullyEncoded).toStdString(),
            "https://host.example:8443/a/b?status=hi%20there");
  ASSERT_TRUE(get.parameters());
  const std::vector<OARequestParameter> expected = {{"status", "hi there"}};
  EXPECT_EQ(*get.parameters(), expected);
}

TEST_F(OAuthSigningTest, EchoHeaderHasAFreshHashedNonce) {
  OARequestHeader echo("https://api.twitter.example/1/account/verify_credentials.json", "GET",
                       consumer_, OAToken("tk", "ts"), "http://api.twitter.example/");
  const std::string header = echo.generateRequestHeaders();
  // The fixture's ready-made "NONCE-1" is not used here: the nonce is the hash of the timestamp's
  // digits followed by those of the random number.
  EXPECT_EQ(echo.nonce(), "81806305653c64375ee3e0a0a4ef31b3f8ade74a"); // SHA-1 of "130000000012345"
  // The realm is percent-encoded as well, slashes and colon included.
  EXPECT_EQ(header, "OAuth realm=\"http%3A%2F%2Fapi.twitter.example%2F\", "
                    "oauth_consumer_key=\"ck\", oauth_token=\"tk\", "
                    "oauth_signature_method=\"HMAC-SHA1\", "
                    "oauth_signature=\"%2BY1Uj1UZDJQ5hw1FxvVM5n5N7DM%3D\", "
                    "oauth_timestamp=\"1300000000\", "
                    "oauth_nonce=\"81806305653c64375ee3e0a0a4ef31b3f8ade74a\", "
                    "oauth_version=\"1.0\"");
  // Returns to the real sources, since the rest of the test is about two calls giving different
  // results.
  OAuthClock::resetForTesting();
  OARequestHeader live("https://v.example/", "GET", consumer_, OAToken("tk", "ts"), "");
  // The nonce is copied before the second call replaces the one held by the object.
  const std::string a = live.generateRequestHeaders(), nonceA = live.nonce();
  const std::string b = live.generateRequestHeaders();
  EXPECT_TRUE(std::regex_match(nonceA, std::regex("[0-9a-f]{40}")));
  EXPECT_NE(nonceA, live.nonce());
  EXPECT_NE(a, b);
}

TEST(OAuthEncodingTest, PercentEncodingsAndDecoding) {
  // The two encoders differ on the slash: the parameter form escapes it, the address form on the
  // next line keeps it.
  EXPECT_EQ(encodedURLParameterString("a b&c=d/\xc3\xa9"), "a%20b%26c%3Dd%2F%C3%A9");
  EXPECT_EQ(encodedURLString("a b&c=d/\xc3\xa9"), "a%20b%26c%3Dd/%C3%A9");
  EXPECT_EQ(encodedURLString("!$'()*,-./:;@_~\"#%+<=>?[\\]^`{|}"),
            "!$'()*,-./:;@_~%22%23%25%2B%3C%3D%3E%3F%5B%5C%5D%5E%60%7B%7C%7D");
  // Only letters, digits and "-._~" stay as they are. OAuth signing needs "!" and "*" escaped,
  // unlike the address form above.
  EXPECT_EQ(encodedURLParameterString("-._~AZaz09!*"), "-._~AZaz09%21%2A");
  // A plus stays a plus and is not turned into a space; hex digits may be in lower case.
  EXPECT_EQ(decodedURLString("a%20b+c%C3%A9%2f"), "a b+c\xc3\xa9/");
  EXPECT_EQ(decodedURLString("100%"), "100%");
  // Incomplete or invalid escapes are kept as written, but escapes that decode to something other
  // than UTF-8, as on the next line, give an empty string.
  EXPECT_EQ(decodedURLString("%zz%4"), "%zz%4");
  EXPECT_EQ(decodedURLString("%FF"), "");
  // The cut is at the first "?", so a second one inside the query goes with it.
  EXPECT_EQ(URLStringWithoutQuery(QUrl("http://h.example/p?x=1?y")), "http://h.example/p");
  EXPECT_EQ(URLStringWithoutQuery(QUrl("http://h.example/p")), "http://h.example/p");
}

TEST(OAuthEncodingTest, CallbackQueriesKeepOrDecodeTheirEscapes) {
  using Pieces = std::map<std::string, std::string>;
  // A repeated name keeps its last value and a name without "=" gets an empty one. The mode
  // applies to names as well as values: "c%2Dd" stays or becomes "c-d".
  const std::string query = "a=1&flag&b=x%3Dy&a=2&c%2Dd=%41";
  EXPECT_EQ(ExtractURLQueryParameter(query, URLQueryEscapes::Kept),
            (Pieces{{"a", "2"}, {"flag", ""}, {"b", "x%3Dy"}, {"c%2Dd", "%41"}}));
  EXPECT_EQ(ExtractURLQueryParameter(query, URLQueryEscapes::Decoded),
            (Pieces{{"a", "2"}, {"flag", ""}, {"b", "x=y"}, {"c-d", "A"}}));
  EXPECT_TRUE(ExtractURLQueryParameter("", URLQueryEscapes::Decoded).empty());

  const std::string base = "app://callback";
  const std::string url = base + "?oauth_token=t%2B1&oauth_verifier=v";
  EXPECT_EQ(OAuthCallback::fromURL(url, base, URLQueryEscapes::Kept)->requestToken, "t%2B1");
  EXPECT_EQ(OAuthCallback::fromURL(url, base, URLQueryEscapes::Decoded)->requestToken, "t+1");
  std::string token = "untouched";
  // The verifier is missing, so the call fails as a whole and must not write the token it did
  // find. A null pointer stands for an output the caller does not want.
  EXPECT_FALSE(OAuthCallback::extract(base + "?oauth_token=t", base, URLQueryEscapes::Kept, &token,
                                      nullptr));
  EXPECT_EQ(token, "untouched");
  // Here the variable is passed in the verifier's place, so it receives "v" and not the token.
  EXPECT_TRUE(OAuthCallback::extract(url, base, URLQueryEscapes::Kept, nullptr, &token));
  EXPECT_EQ(token, "v");
  EXPECT_FALSE(OAuthCallback::fromURL(base + "?", base, URLQueryEscapes::Kept));
  EXPECT_FALSE(OAuthCallback::fromURL("app://callbackX?oauth_token=t&oauth_verifier=v", base,
                                      URLQueryEscapes::Kept));
}

TEST(OAuthEncodingTest, RequestHeadersRefuseLineBreaks) {
  NSMutableURLRequest request(QUrl("http://h.example/"));
  // A line break in a name or value would end the header line and start another, so setValue
  // returns false and stores nothing.
  EXPECT_FALSE(request.setValue("x\r\nInjected: 1", "X-Test"));
  EXPECT_FALSE(request.setValue("x", "X-Te\nst"));
  EXPECT_FALSE(request.valueForHTTPHeaderField("X-Test"));
  EXPECT_TRUE(request.setValue("1", "X-Test"));
  // Field names match without regard to case, so this replaces the earlier value and one field is
  // left.
  EXPECT_TRUE(request.setValue("2", "x-test"));
  EXPECT_EQ(request.valueForHTTPHeaderField("X-TEST"), "2");
  EXPECT_EQ(request.allHTTPHeaderFields().size(), 1u);
  // Non-ASCII text becomes one "?" per character in a body.
  request.setHTTPBodyWithString("caf\xc3\xa9!");
  // The accented letter is two bytes in UTF-8 but one character, so the body has 5 bytes and not
  // 6, and the length header follows the converted text.
  EXPECT_EQ(request.HTTPBody(), "caf?!");
  EXPECT_EQ(request.valueForHTTPHeaderField("Content-Length"), "5");
}
