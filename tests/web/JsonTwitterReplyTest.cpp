/*
 * Checks how the body of a Twitter reply becomes the list of results given to a delegate.
 * resultsOf runs one body through the parser, requires exactly one report that echoes the
 * identifier and response type, and returns the recorded objects. In these cases bodies of up to
 * five bytes become bare yes-or-no answers, and those of six bytes or more are read as JSON.
 */
#include "web/RLTwitterTouchJSONParser.h"

#include "JsonPrinting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace web;

namespace {

struct RecordingDelegate : RLTwitterParserDelegate {
  void parsingSucceededForRequest(const std::string& identifier, int32_t responseType,
                                  const std::vector<JsonValue>& parsedObjects) override {
    ++reports;
    // The parameters hide the fields of the same name, so the fields need this-> to be reached.
    this->identifier = identifier;
    this->responseType = responseType;
    // Copied, because resultsOf drops the parser before the objects are compared.
    objects = parsedObjects;
  }
  int reports = 0;
  std::string identifier;
  // Differs from the 1 that resultsOf sends, so a report that did not arrive cannot pass for one.
  int32_t responseType = -1;
  std::vector<JsonValue> objects;
};

constexpr int32_t kStatusUpdate = 6;

std::vector<JsonValue> resultsOf(const std::string& body, int32_t requestType = kStatusUpdate) {
  RecordingDelegate delegate;
  RLTwitterTouchJSONParser::parserWithJSON(
      std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()), &delegate,
      "CONNECTION-1", requestType, 1, QUrl("https://api.example.test/1/statuses/update.json"),
      RLTwitterTouchJSONParser::kDeliverAllAtOnce);
  // Read straight after the call without waiting, which works because the report is made before
  // parserWithJSON returns.
  EXPECT_EQ(delegate.reports, 1) << body;
  EXPECT_EQ(delegate.identifier, "CONNECTION-1");
  EXPECT_EQ(delegate.responseType, 1);
  return delegate.objects;
}

// Builds the expected bare answer: one flag, plus the request type it belongs to.
JsonValue shortAnswer(const char* key, bool value, int32_t requestType = kStatusUpdate) {
  return JsonValue::Dictionary{{key, value}, {"source_api_request_type", requestType}};
}

} // namespace

TEST(JsonTwitterReplyTest, ShortBodiesAreBareAnswers) {
  // Of these bodies only true gives a positive "friends". "[]" yields no results at all, while
  // "{}" and "[1]" are treated like false.
  const struct {
    std::string body;
    std::vector<JsonValue> results;
  } cases[] = {
      {"", {shortAnswer("friends", false)}},      {"true", {shortAnswer("friends", true)}},
      {"false", {shortAnswer("friends", false)}}, {"null", {shortAnswer("friends", false)}},
      {"\"ok\"", {shortAnswer("ok", true)}},      {"[]", {}},
      {"{}", {shortAnswer("friends", false)}},    {"[1]", {shortAnswer("friends", false)}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resultsOf(c.body), c.results) << c.body;
  EXPECT_EQ(resultsOf("true", 3), std::vector<JsonValue>{shortAnswer("friends", true, 3)});
}

TEST(JsonTwitterReplyTest, LongerBodiesAreJson) {
  EXPECT_EQ(resultsOf("123456"), std::vector<JsonValue>{123456.0});
  const std::vector<JsonValue> statuses = resultsOf("[{\"id\":1}, {\"id\":2}]");
  // A JSON array is spread into one result per element, whereas the number above and the object
  // below become a list of one.
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(*statuses[1].get("id"), JsonValue(2.0));
  const std::vector<JsonValue> one = resultsOf("{\"text\":\"hello\",\"id\":7}");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(*one[0].get("text"), JsonValue("hello"));
  // A body that is not JSON yields no result, and still one report.
  EXPECT_TRUE(resultsOf("<html>Bad gateway</html>").empty());
  // Shares its first three letters with true but breaks off at the "s", so no value is read.
  EXPECT_TRUE(resultsOf("trust me").empty());
  EXPECT_EQ(resultsOf("true, or not"), std::vector<JsonValue>{true}); // the first value counts
}

TEST(JsonTwitterReplyTest, NoDelegateNoReport) {
  const std::string body = "[1,2,3]";
  auto parser = RLTwitterTouchJSONParser::parserWithJSON(
      std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()), nullptr, "C", 0, 1,
      QUrl(), RLTwitterTouchJSONParser::kDeliverAllAtOnce);
  // Without a delegate the results can still be fetched from the returned parser.
  EXPECT_EQ(parser->parsedObjects().size(), 3u);
}
