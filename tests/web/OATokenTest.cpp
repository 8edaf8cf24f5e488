/*
 * Checks how an OAuth token is read from a token endpoint's answer, kept in user defaults and
 * compared. Reading fills in the fields the body carries and leaves the others empty, and isValid
 * and parameters depend on what is there. The storage test writes through one UserDefaults object
 * and reads through a second one on the same path, so the values have to pass through the file.
 * Duration and attribute texts are also tested alone, and the last test adds equality of consumers
 * and request parameters.
 */
#include "web/OAToken.h"
#include "web/OAMutableURLRequest.h"
#include "web/OARequestParameter.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>

using namespace web;

TEST(OATokenTest, ReadsATokenEndpointAnswer) {
  const OAToken plain =
      OAToken::initWithHTTPResponseBody("oauth_token=abc%2Bx&oauth_token_secret=s3cr3t&user_id=42");
  EXPECT_EQ(plain.key(), "abc%2Bx"); // values are taken as they stand
  EXPECT_EQ(plain.secret(), "s3cr3t");
  EXPECT_FALSE(plain.session());
  EXPECT_FALSE(plain.duration());
  EXPECT_FALSE(plain.attributes());
  EXPECT_FALSE(plain.created());
  EXPECT_TRUE(plain.isValid());
  EXPECT_EQ(plain.parameters(), (std::map<std::string, std::string>{{"oauth_token", "abc%2Bx"}}));

  // "broken" has no "=" and is skipped, and only the first "=" splits a pair, so the secret is
  // "x=y". The duration 2h becomes 2 * 3600 = 7200 seconds. Attributes are percent-decoded, unlike
  // the key above.
  const OAToken full = OAToken::initWithHTTPResponseBody(
      "oauth_token_duration=2h&oauth_token_attributes=plan%3Apro%3Bregion%3Aeu&"
      "oauth_session_handle=sess&oauth_token_renewable=T&broken&oauth_token_secret=x=y");
  EXPECT_FALSE(full.key());
  EXPECT_EQ(full.secret(), "x=y");
  EXPECT_EQ(full.session(), "sess");
  EXPECT_EQ(full.duration(), 7200);
  // This answer has a duration and gets a creation date; the plain one above has neither.
  EXPECT_TRUE(full.created());
  EXPECT_TRUE(full.renewable());
  EXPECT_EQ(full.attributeString(), "plan:pro;region:eu");
  EXPECT_FALSE(full.isValid());
  // Without a key the token offers its duration and attributes instead.
  EXPECT_EQ(full.parameters(),
            (std::map<std::string, std::string>{{"oauth_token_attributes", "plan:pro;region:eu"},
                                                {"oauth_token_duration", "7200"}}));

  EXPECT_TRUE(OAToken::initWithHTTPResponseBody("oauth_token_renewable=true").renewable());
  EXPECT_FALSE(OAToken::initWithHTTPResponseBody("oauth_token_renewable=yes").renewable());
  EXPECT_TRUE(OAToken().parameters().empty());
  // The value searched for is also a likely label, so the description may not contain the word at
  // all.
  EXPECT_EQ(OAToken("k", "secret").description().find("secret"), std::string::npos);
}

TEST(OATokenTest, Durations) {
  // A number is multiplied by its unit letter into seconds: 2W is 2 * 604800, a month counts 30
  // days and a year 365. An unknown letter leaves the number as it is. Results beyond 32 bits are
  // clamped: 100Y would be 3153600000, above INT32_MAX. An empty text gives no value, but a unit
  // without digits gives 0.
  const std::pair<const char*, std::optional<int32_t>> cases[] = {
      {"3600", 3600},
      {"2h", 7200},
      {"2W", 1209600},
      {"1M", 2592000},
      {"1d", 86400},
      {"1Y", 31536000},
      {"5X", 5},
      {"100Y", INT32_MAX},
      {"-100Y", INT32_MIN},
      {"99999999999999999999", INT32_MAX},
      {"", std::nullopt},
      {"h", 0},
  };
  for (const auto& [text, seconds] : cases)
    EXPECT_EQ(OAToken::durationWithString(text), seconds) << text;
  // A piece without a colon is dropped, and only the first colon splits, so "b" keeps "x:y".
  EXPECT_EQ(OAToken::attributesWithString("a:1;junk;b:x:y"),
            (OAToken::Attributes{{"a", "1"}, {"b", "x:y"}}));
}

TEST(OATokenTest, UserDefaultsStoreSurvivesARestart) {
  testsupport::TempDir dir;
  const std::string path = dir.file("defaults.plist");
  const std::string provider = "OAuth_provider", prefix = "Lumiscope";
  {
    foundation::UserDefaults defaults(path);
    // Planted under the key this provider and prefix use for the session, so that storing a token
    // without one has something to remove.
    defaults.setString("old session", "OAUTH_OAuth_provider_Lumiscope_SESSION");
    OAToken token(std::string("key1"), std::string("secret1"), std::nullopt, 3600,
                  OAToken::Attributes{{"a", "1"}}, foundation::Date{1000.0}, true);
    token.storeInUserDefaultsWithServiceProviderName(provider, prefix, defaults);
    // No session: the earlier stored one is gone.
    EXPECT_FALSE(defaults.hasKey("OAUTH_OAuth_provider_Lumiscope_SESSION"));
    EXPECT_EQ(defaults.stringForKey("OAUTH_OAuth_provider_Lumiscope_RENEWABLE"), "t");
  }
  foundation::UserDefaults restarted(path);
  const std::optional<OAToken> loaded =
      OAToken::initWithUserDefaultsUsingServiceProviderName(provider, prefix, restarted);
  ASSERT_TRUE(loaded);
  // Equality looks at key, secret and creation date only. The expected token can therefore carry
  // other values for the rest, and those fields are checked one by one below.
  EXPECT_EQ(*loaded, OAToken(std::string("key1"), std::string("secret1"), std::nullopt, 0,
                             std::nullopt, foundation::Date{1000.0}, false));
  EXPECT_EQ(loaded->duration(), 3600);
  EXPECT_EQ(loaded->attributeString(), "a:1");
  EXPECT_TRUE(loaded->renewable());
  EXPECT_FALSE(loaded->session());

  // Another provider and prefix are another store.
  EXPECT_FALSE(OAToken::initWithUserDefaultsUsingServiceProviderName("key", "secure", restarted));

  // A stored empty secret is no token.
  restarted.setString("", OAToken::settingsKey("secret", provider, prefix));
  EXPECT_FALSE(OAToken::initWithUserDefaultsUsingServiceProviderName(provider, prefix, restarted));

  OAToken::removeFromUserDefaultsWithServiceProviderName(provider, prefix, restarted);
  // The store held nothing but this token's entries, so an empty dictionary shows that removal
  // leaves none of them behind.
  EXPECT_TRUE(restarted.dictionaryRepresentation().empty());
}

TEST(OATokenTest, ConsumerParameterAndTokenEquality) {
  EXPECT_EQ(OAConsumer("k", "s"), OAConsumer("k", "s"));
  EXPECT_NE(OAConsumer("k", "s"), OAConsumer("k", "t"));
  const OARequestParameter parameter = OARequestParameter::requestParameter("caption", "a b/é");
  // The accented letter is two bytes in UTF-8 and each gets its own escape; the slash is escaped
  // as well.
  EXPECT_EQ(parameter.URLEncodedNameValuePair(), "caption=a%20b%2F%C3%A9");
  EXPECT_EQ(parameter, OARequestParameter("caption", "a b/é"));
  // Tokens compare key, secret and creation date only.
  OAToken a("k", "s"), b("k", "s");
  b.setSession("other");
  EXPECT_EQ(a, b);
  // Key and secret match, but the duration gives this token a creation date, which a does not
  // have.
  EXPECT_NE(a, OAToken::initWithHTTPResponseBody("oauth_token=k&oauth_token_secret=s&"
                                                 "oauth_token_duration=1"));
}
