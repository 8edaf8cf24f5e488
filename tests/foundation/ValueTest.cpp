/*
 * Pins down how a dynamically typed value converts, compares, nests and prints. Lenient accessors
 * answer for each type, with a converted value or an empty fallback, while strict ones return a
 * pointer that is null for a foreign type. Subscripts and append turn a null value into the
 * container they need; get and at return null when there is nothing to find.
 */
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

using foundation::Array;
using foundation::Data;
using foundation::Date;
using foundation::Dictionary;
using foundation::Value;

namespace {

// One value with the answer expected from each lenient accessor; the label names the row in a
// failure.
struct ConversionCase {
  const char* label;
  Value value;
  bool asBool;
  int64_t asInteger;
  double asDouble;
  std::string asString;
};

TEST(ValueTest, LenientAccessorsConvertNumbersAndFallBackForEverythingElse) {
  // Far above the largest int64_t, about 9.2e18, so toInteger has to clamp. The text of twenty
  // nines, about 1e20, must clamp in the same way.
  const double huge = 1e300;
  const ConversionCase cases[] = {
      {"null", Value(), false, 0, 0.0, ""},
      {"true", Value(true), true, 1, 1.0, "1"},
      {"false", Value(false), false, 0, 0.0, "0"},
      {"integer", Value(-42), true, -42, -42.0, "-42"},
      {"zero", Value(0), false, 0, 0.0, "0"},
      {"real truncates toward zero", Value(-2.75), true, -2, -2.75, "-2.75"},
      {"real beyond 64 bits clamps", Value(huge), true, std::numeric_limits<int64_t>::max(), huge,
       "1e+300"},
      {"NaN gives integer 0", Value(std::nan("")), true, 0, std::nan(""), "nan"},
      {"numeric string", Value(" 12 "), true, 12, 12.0, " 12 "},
      {"string with fraction", Value("3.7"), true, 3, 3.7, "3.7"},
      {"string with plus sign", Value("+5"), true, 5, 5.0, "+5"},
      {"string YES", Value("YES"), true, 0, 0.0, "YES"},
      {"string true", Value("True"), true, 0, 0.0, "True"},
      {"non-numeric string", Value("abc"), false, 0, 0.0, "abc"},
      {"string beyond 64 bits", Value("99999999999999999999"), true,
       std::numeric_limits<int64_t>::max(), 1e20, "99999999999999999999"},
      {"data", Value(Data{1, 2}), false, 0, 0.0, ""},
      {"date", Value(Date{5.0}), false, 0, 0.0, ""},
      {"array", Value(Array{Value(1)}), false, 0, 0.0, ""},
      {"dictionary", Value(Dictionary{{"a", Value(1)}}), false, 0, 0.0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.value.toBool(), c.asBool);
    EXPECT_EQ(c.value.toInteger(), c.asInteger);
    // NaN is not equal to itself, so this row cannot use the ordinary comparison.
    if (std::isnan(c.asDouble)) {
      EXPECT_TRUE(std::isnan(c.value.toDouble()));
    } else {
      EXPECT_DOUBLE_EQ(c.value.toDouble(), c.asDouble);
    }
    EXPECT_EQ(c.value.toString(), c.asString);
  }
}

TEST(ValueTest, StrictAccessorsAnswerOnlyForTheirOwnType) {
  const Value text("hello");
  ASSERT_NE(text.asString(), nullptr);
  EXPECT_EQ(*text.asString(), "hello");
  EXPECT_EQ(text.asData(), nullptr);
  EXPECT_EQ(text.asArray(), nullptr);
  EXPECT_EQ(text.asDictionary(), nullptr);
  EXPECT_EQ(text.type(), Value::Type::String);

  const Value date(Date{12.5});
  ASSERT_NE(date.asDate(), nullptr);
  EXPECT_EQ(date.asDate()->secondsSinceReferenceDate, 12.5);
  EXPECT_TRUE(Value(true).isNumber());
  EXPECT_TRUE(Value(2.0f).isReal());
  EXPECT_TRUE(Value(3u).isInteger());
  EXPECT_TRUE(Value(nullptr).isNull());
}

TEST(ValueTest, EqualityIsDeepAndTypeStrict) {
  const Value a(Dictionary{{"list", Value(Array{Value(1), Value("x"), Value(Data{9})})},
                           {"when", Value(Date{3.0})}});
  // The copy must be independent down to the nested list: changing an element of b has to leave a
  // as it was.
  Value b = a;
  EXPECT_EQ(a, b);
  (*b["list"].asArray())[1] = Value("y");
  EXPECT_NE(a, b);
  // These pairs convert to equal numbers, but equality also compares the type.
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_NE(Value(1), Value(true));
  EXPECT_NE(Value(), Value(0));
  EXPECT_NE(Value(Array{}), Value(Dictionary{}));
}

TEST(ValueTest, SubscriptBuildsNestedDictionaries) {
  Value root;
  // The root starts as null, and each subscript on the way creates the dictionary it needs.
  root["outer"]["inner"]["leaf"] = Value(7);
  ASSERT_TRUE(root.isDictionary());
  // The outer lookup is tested first, as a missing key gives a null pointer.
  const Value* leaf = root.get("outer") ? root.get("outer")->get("inner") : nullptr;
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->get("leaf")->toInteger(), 7);
  EXPECT_TRUE(root.contains("outer"));
  EXPECT_FALSE(root.contains("missing"));
  EXPECT_EQ(root.get("missing"), nullptr);

  // A scalar in the way is replaced by a dictionary.
  root["outer"]["inner"] = Value(5);
  root["outer"]["inner"]["again"] = Value(true);
  // Just "again" is left: the 5 was dropped, not kept beside the new key.
  EXPECT_EQ(root["outer"]["inner"].size(), 1u);

  EXPECT_TRUE(root.remove("outer"));
  // The second call finds nothing to remove and says so.
  EXPECT_FALSE(root.remove("outer"));
  EXPECT_EQ(root.size(), 0u);
  EXPECT_EQ(Value(3).get("x"), nullptr);
  EXPECT_FALSE(Value(3).remove("x"));
}

TEST(ValueTest, ArrayAccessIsBoundsChecked) {
  Value list;
  list.append(Value("a"));
  list.append(Value(2));
  ASSERT_TRUE(list.isArray());
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(list.at(1)->toInteger(), 2);
  EXPECT_EQ(list.at(2), nullptr);
  EXPECT_EQ(Value("a").at(0), nullptr);
  // Size counts the elements of a container, so a string of three characters gives 0.
  EXPECT_EQ(Value("abc").size(), 0u);
}

TEST(ValueTest, DebugDescriptionShowsStructure) {
  const Value v(Dictionary{{"a", Value(Array{Value(1), Value("q\"")})}, {"b", Value()}});
  EXPECT_EQ(v.debugDescription(), R"({"a": [1, "q\""], "b": null})");
}

TEST(DateTest, NowCountsFromTheStartOf2001) {
  const double unixNow =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // 978307200 is the 11323 days from 1970 to 2001 times 86400 seconds. The five seconds of
  // tolerance cover the time between the two clock readings.
  EXPECT_NEAR(Date::now().secondsSinceReferenceDate, unixNow - 978307200.0, 5.0);
}

} // namespace
