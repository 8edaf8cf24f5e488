/*
 * Checks the strict JSON parser through the value tree it returns and the error trace it leaves.
 * Most cases go through three helpers: parse expects success and an empty trace, element wraps a
 * text in brackets because a bare scalar is refused at the top level, and traceOf expects failure
 * and flattens the trace to strings. The helpers build a fresh parser for each text, so effects of
 * one parse on the next show up only in the tests that keep one parser, for nesting and for reuse.
 * The last test covers the free function JSONValue, which answers a failure with an empty result
 * and a log on stderr.
 */
#include "web/StringJSON.h"
#include "web/TLJsonParser.h"

#include "JsonPrinting.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace web;

namespace {

// The messages of a failed parse, innermost first.
std::vector<std::string> traceOf(const std::string& text) {
  TLJsonParser parser;
  EXPECT_FALSE(parser.objectWithString(text)) << text;
  std::vector<std::string> messages;
  // Checking the domain here lets the expected tables carry code and message alone, so code 9 with
  // its text becomes "9 Trailing comma disallowed in array".
  for (const foundation::Error& error : parser.errorTrace()) {
    EXPECT_EQ(error.domain, TLJSONErrorDomain);
    messages.push_back(std::to_string(error.code) + " " + error.message);
  }
  return messages;
}

JsonValue parse(const std::string& text) {
  TLJsonParser parser;
  std::optional<JsonValue> value = parser.objectWithString(text);
  // This expectation records a failure without leaving the helper, and the fallback to a null
  // value below keeps the caller from reading an empty optional.
  EXPECT_TRUE(value) << text << ": " << parser.errorTraceDescription();
  EXPECT_TRUE(parser.errorTrace().empty());
  return value.value_or(JsonValue());
}

// The only element of a one-element array text.
JsonValue element(const std::string& text) {
  // The brackets make a scalar legal input: "1" alone fails with code 4, while "[1]" parses.
  const JsonValue array = parse("[" + text + "]");
  EXPECT_EQ(array.size(), 1u) << text;
  // The size check does not stop the helper either, so a missing element becomes a null value
  // instead of being dereferenced.
  return array.at(0) ? *array.at(0) : JsonValue();
}

// The depth is the number of opening brackets: nested(3) is "[[[]]]", with an empty innermost
// array.
std::string nested(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

} // namespace

TEST(JsonParserTest, ReadsTheValueTree) {
  const JsonValue value =
      parse(" {\"a\": [1, -2, 3.25, \"x\", true, false, null, {}, []], \"b\": {\"c\": \"d\"}}\t\n");
  ASSERT_TRUE(value.isDictionary());
  const JsonValue* a = value.get("a");
  // Stops the test on a missing key, because the lines below dereference a and its elements
  // without further checks.
  ASSERT_TRUE(a && a->isArray());
  EXPECT_EQ(*a->at(0), JsonValue(1));
  EXPECT_EQ(*a->at(1), JsonValue(-2));
  ASSERT_TRUE(a->at(2)->isDecimal());
  EXPECT_EQ(a->at(2)->asDecimal()->text(), "3.25");
  EXPECT_DOUBLE_EQ(a->at(2)->toDouble(), 3.25);
  EXPECT_EQ(*a->at(3), JsonValue("x"));
  EXPECT_EQ(*a->at(4), JsonValue(true));
  EXPECT_EQ(*a->at(5), JsonValue(false));
  EXPECT_TRUE(a->at(6)->isNull());
  EXPECT_EQ(*a->at(7), JsonValue(JsonValue::Dictionary{}));
  EXPECT_EQ(*a->at(8), JsonValue(JsonValue::Array{}));
  EXPECT_EQ(*value.get("b")->get("c"), JsonValue("d"));

  // A repeated key is no error: the later value replaces the earlier one and a single entry is
  // left.
  EXPECT_EQ(parse("{\"k\": 1, \"k\": 2}"), JsonValue(JsonValue::Dictionary{{"k", 2}}));
  // Form feed and vertical tab pass as trailing space here, although the JSON standard lists only
  // space, tab, line feed and carriage return.
  EXPECT_EQ(parse("[1]\f\v \r\n"), JsonValue(JsonValue::Array{1}));
}

TEST(JsonParserTest, IntegersAndDecimals) {
  // The integer range is symmetric around zero. 9223372036854775807 and its negative are integers,
  // but -9223372036854775808, which int64_t could hold, comes out as a decimal in the loop below.
  EXPECT_EQ(element("9223372036854775807"), JsonValue(int64_t(9223372036854775807)));
  EXPECT_EQ(element("-9223372036854775807"), JsonValue(-int64_t(9223372036854775807)));
  EXPECT_EQ(element("-0"), JsonValue(0));
  for (const char* big : {"9223372036854775808", "12345678901234567890", "-9223372036854775808"}) {
    const JsonValue v = element(big);
    ASSERT_TRUE(v.isDecimal()) << big;
    EXPECT_EQ(v.asDecimal()->text(), big);
    // The comparison gives 1 for a minus sign and 0 otherwise, which serves as the start index, so
    // "-9223372036854775808" loses its sign and the others stay whole.
    const std::string digits = std::string(big).substr(big[0] == '-');
    // Trailing zeros may sit in the exponent instead of the digits. 12345678901234567890 can be
    // held as 1234567890123456789 with exponent 1, and appending that many zeros restores the
    // written digits in either form.
    EXPECT_EQ(v.asDecimal()->digits() + std::string(v.asDecimal()->exponent(), '0'), digits);
  }
  const JsonValue thousand = element("1.5e3");
  ASSERT_TRUE(thousand.isDecimal());
  // Decimals compare by value and not by text: "1.5e3" equals "1500.0".
  EXPECT_EQ(*thousand.asDecimal(), *JsonDecimal::fromText("1500.0"));
  EXPECT_EQ(thousand.toDouble(), 1500.0);
  EXPECT_EQ(element("-2.5E-3").toDouble(), -0.0025);
  EXPECT_EQ(element("0.1e+1").toDouble(), 1.0);

  // 38 significant digits and exponents within -128..127 are a decimal; beyond, a double.
  EXPECT_TRUE(element(std::string(38, '9') + ".0").isDecimal());
  // The text has 61 digits but only one significant one, so it counts as 1 with exponent 60 and
  // stays inside both limits.
  EXPECT_TRUE(element("1" + std::string(60, '0')).isDecimal()); // trailing zeros are exponent
  EXPECT_TRUE(element("1e127").isDecimal());
  EXPECT_TRUE(element("1e-128").isDecimal());
  // With a zero significand even an exponent this large does not push the number out of the
  // decimal range.
  EXPECT_TRUE(element("0e999999999999999999999").isDecimal());
  // Pairs a text with the double it must become. 39 sevens, and 1 followed by 38 threes, are one
  // significant digit too many; 1e128 and 1e-129 are one step past the exponent range. Where even
  // a double cannot hold the size, the result is the largest finite double with the number's sign,
  // not infinity.
  const std::vector<std::pair<std::string, double>> beyond = {
      {std::string(39, '7'), 7.777777777777777e38},
      {std::string("1.") + std::string(38, '3'), 1.3333333333333333},
      {"1e128", 1e128},
      {"-1e128", -1e128},
      {"1e-129", 1e-129},
      {"1e99999999999999999999999", std::numeric_limits<double>::max()},
      {"-1e1223372036854775808", -std::numeric_limits<double>::max()},
  };
  for (const auto& [text, number] : beyond) {
    const JsonValue value = element(text);
    ASSERT_TRUE(value.isDouble()) << text;
    // This comparison allows a few units in the last place, so the shortened literals in the table
    // need not match to the final bit.
    EXPECT_DOUBLE_EQ(*value.asDouble(), number) << text;
  }
  EXPECT_EQ(*parse("{\"id\": 1e128, \"name\": \"x\"}").get("name"), JsonValue("x"))
      << "the rest of the reply is read";
}

TEST(JsonParserTest, StringsAndEscapes) {
  // Raw string literals pass the backslashes through to the parser, which has to decode them
  // itself.
  EXPECT_EQ(element(R"("\"\\\/\b\f\n\r\t")"), JsonValue("\"\\/\b\f\n\r\t"));
  // The expected literal is split because "b" is a hex digit and would otherwise be swallowed by
  // the \xa9 escape before it.
  EXPECT_EQ(element(R"("a\u00e9b")"), JsonValue("a\xc3\xa9"
                                                "b"));
  // The two escapes form one character: 0x10000 + (0x3D << 10) + 0x200 is U+1F600, four bytes in
  // UTF-8. The next line does the same for U+10FFFF, the last code point.
  EXPECT_EQ(element(R"("\uD83D\uDE00")"), JsonValue("\xf0\x9f\x98\x80"));
  EXPECT_EQ(element(R"("\uDBFF\uDFFF")"), JsonValue("\xf4\x8f\xbf\xbf"));
  // The explicit length of 3 keeps the zero byte in the expected value. Written as an escape, a
  // zero is ordinary content, whereas a raw zero byte ends the input.
  EXPECT_EQ(element(R"("x\u0000y")"), JsonValue(std::string("x\0y", 3)));
  EXPECT_EQ(element("\"\xe2\x82\xac plain UTF-8\""), JsonValue("\xe2\x82\xac plain UTF-8"));
  EXPECT_EQ(element("\"\""), JsonValue(""));
}

TEST(JsonParserTest, ErrorTraces) {
  const struct {
    // Where the text stops decides the message. Cut in plain string content, the end is reported
    // as control character 0x0; cut in or after an escape, it is an unexpected EOF. "[1, " reports
    // the end of input and not a trailing comma.
    std::string text;
    // Malformed UTF-8 shares one message: a stray 0xFF, the overlong form C0 AF, an encoded
    // surrogate ED A0 80, a sequence cut short, and F5, which would lie beyond U+10FFFF. In a key
    // the outer message names the key instead of a value.
    std::vector<std::string> trace;
  } cases[] = {
      {"[]x", {"10 Garbage after JSON"}},
      {"{} {}", {"10 Garbage after JSON"}},
      {"1", {"4 Valid fragment, but not JSON"}},
      {"\"s\"", {"4 Valid fragment, but not JSON"}},
      {"null", {"4 Valid fragment, but not JSON"}},
      {"", {"11 Unexpected end of string"}},
      {"[+1]", {"2 Leading + disallowed in number", "3 Expected value while parsing array"}},
      {"[01]", {"2 Leading 0 disallowed in number", "3 Expected value while parsing array"}},
      {"[-]", {"2 No digits after initial minus", "3 Expected value while parsing array"}},
      {"[1.]", {"2 No digits after decimal point", "3 Expected value while parsing array"}},
      {"[1e]", {"2 No digits after exponent", "3 Expected value while parsing array"}},
      {"[1e+]", {"2 No digits after exponent", "3 Expected value while parsing array"}},
      {"[x]", {"3 Unrecognised leading character", "3 Expected value while parsing array"}},
      {"[tru]", {"3 Expected 'true'", "3 Expected value while parsing array"}},
      {"[fals]", {"3 Expected 'false'", "3 Expected value while parsing array"}},
      {"[nul", {"3 Expected 'null'", "3 Expected value while parsing array"}},
      {"{1:2}", {"3 Object key string expected"}},
      {"{\"a\" 1}", {"3 Expected ':' separating key and value"}},
      {"{\"a\":}", {"3 Unrecognised leading character", "3 Object value expected for key: a"}},
      {"[1,]", {"9 Trailing comma disallowed in array"}},
      {"{\"a\":1 , }", {"9 Trailing comma disallowed in object"}},
      {"[\"a\tb\"]",
       {"5 Unescaped control character '0x9'", "3 Expected value while parsing array"}},
      {"[\"ab", {"5 Unescaped control character '0x0'", "3 Expected value while parsing array"}},
      {"[\"ab\\",
       {"11 Unexpected EOF while parsing string", "3 Expected value while parsing array"}},
      {"[\"ab\\n",
       {"11 Unexpected EOF while parsing string", "3 Expected value while parsing array"}},
      {"[\"\\q\"]", {"8 Illegal escape sequence '0x71'", "3 Expected value while parsing array"}},
      {"[\"\\uDE00\"]",
       {"6 Invalid high character in surrogate pair", "6 Broken unicode character",
        "3 Expected value while parsing array"}},
      {"[\"\\uD83D\"]",
       {"6 Missing low character in surrogate pair", "6 Broken unicode character",
        "3 Expected value while parsing array"}},
      {"[\"\\uD83D\\u0041\"]",
       {"6 Invalid low surrogate char", "6 Broken unicode character",
        "3 Expected value while parsing array"}},
      {"[\"\\u12G4\"]",
       {"6 Missing hex digit in quad", "6 Missing hex quad", "6 Broken unicode character",
        "3 Expected value while parsing array"}},
      {"[\"a\xff\"]", {"6 Broken unicode character", "3 Expected value while parsing array"}},
      {"[\"\xc0\xaf\"]", {"6 Broken unicode character", "3 Expected value while parsing array"}},
      {"[\"\xed\xa0\x80\"]",
       {"6 Broken unicode character", "3 Expected value while parsing array"}},
      {"[\"\xe2\x82\"]", {"6 Broken unicode character", "3 Expected value while parsing array"}},
      {"{\"\xf5\x80\x80\x80\":1}", {"6 Broken unicode character", "3 Object key string expected"}},
      {"[1, 2", {"11 End of input while parsing array"}},
      {"[1, ", {"11 End of input while parsing array"}},
      {"{", {"11 End of input while parsing object"}},
      {"{\"a\":1", {"11 End of input while parsing object"}},
      {"{\"a\":\"x\\",
       {"11 Unexpected EOF while parsing string", "3 Object value expected for key: a"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(traceOf(c.text), c.trace) << c.text;

  TLJsonParser parser;
  // The cast passes a null C string. It has a code of its own, 12, and is thus told apart from the
  // empty text, which gives 11.
  EXPECT_FALSE(parser.objectWithString(static_cast<const char*>(nullptr)));
  ASSERT_EQ(parser.errorTrace().size(), 1u);
  EXPECT_EQ(parser.errorTrace()[0].code, 12);
  EXPECT_EQ(parser.errorTrace()[0].message, "Input was 'nil'");
}

TEST(JsonParserTest, NestingIsBounded) {
  TLJsonParser parser;
  // 512 levels are the deepest accepted; one more fails. The front of the trace holds the cause,
  // since entries run from the innermost outwards.
  EXPECT_TRUE(parser.objectWithString(nested(512)));
  EXPECT_FALSE(parser.objectWithString(nested(513)));
  EXPECT_EQ(parser.errorTrace().front().message, "Nested too deep");
  EXPECT_EQ(parser.errorTrace().front().code, 7);

  std::string objects;
  for (int i = 0; i < 513; ++i)
    objects += "{\"k\":";
  // Objects count towards the same limit as arrays. The text is well formed, so depth is the only
  // thing wrong with it.
  EXPECT_FALSE(parser.objectWithString(objects + "1" + std::string(513, '}')));
  EXPECT_EQ(parser.errorTrace().front().message, "Nested too deep");

  // A smaller limit holds; no limit (0) or a larger one still stops at the ceiling, where
  // the stack is safe.
  parser.setMaxDepth(3);
  EXPECT_TRUE(parser.objectWithString(nested(3)));
  EXPECT_FALSE(parser.objectWithString(nested(4)));
  for (unsigned limit : {0u, 100000u}) {
    parser.setMaxDepth(limit);
    EXPECT_TRUE(parser.objectWithString(nested(512)));
    // These brackets are not closed, yet the error is depth and not end of input: parsing stops at
    // the ceiling long before the text runs out.
    EXPECT_FALSE(parser.objectWithString(std::string(100000, '[')));
    EXPECT_EQ(parser.errorTrace().front().message, "Nested too deep");
  }
}

TEST(JsonParserTest, ReusedParserStartsEachParseAfresh) {
  TLJsonParser parser;
  // Fails on the trailing comma while three arrays are open.
  EXPECT_FALSE(parser.objectWithString("[[[1,]]]"));
  EXPECT_FALSE(parser.errorTrace().empty());
  // The failed parse left depth behind; the next one still gets the whole limit.
  EXPECT_TRUE(parser.objectWithString(nested(512)));
  EXPECT_TRUE(parser.errorTrace().empty());
  // The input ends at its first NUL byte.
  EXPECT_EQ(parser.objectWithString(std::string("[1]\0garbage", 11)),
            JsonValue(JsonValue::Array{1}));
}

TEST(JsonParserTest, JSONValueReturnsNothingOnFailure) {
  EXPECT_EQ(JSONValue("{\"ok\":true}"), JsonValue(JsonValue::Dictionary{{"ok", true}}));
  // Capturing begins after the successful call, so only the failing one can fill the log.
  // GetCapturedStderr ends the capture and has to run before the text is examined.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(JSONValue("[1,]"));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("-JSONValue failed. Error trace is:"), std::string::npos);
  EXPECT_NE(log.find("Trailing comma disallowed in array"), std::string::npos);
}
