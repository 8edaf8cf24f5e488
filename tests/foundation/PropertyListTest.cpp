/*
 * Checks reading and writing of property lists in XML and binary form. Values are serialized and
 * parsed back for both formats through one parameterized suite, then the input is cut short,
 * altered or held to tight limits. Small builders put together binary files byte by byte, for
 * structures the writer does not produce such as cycles and false counts. Failures are expected to
 * give an empty result together with an error domain, and usually a specific code. The last tests
 * cover files on disk: replacement, leftovers and memory use.
 */
#include "platform/foundation/PropertyList.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using foundation::Array;
using foundation::Data;
using foundation::Date;
using foundation::Dictionary;
using foundation::Error;
using foundation::PropertyList;
using foundation::PropertyListFormat;
using foundation::PropertyListLimits;
using foundation::Value;

namespace foundation {
// Readable parameter names in test output.
void PrintTo(PropertyListFormat format, std::ostream* out) {
  *out << (format == PropertyListFormat::XML ? "XML" : "Binary");
}
} // namespace foundation

namespace {

Data bytesOf(const std::string& text) {
  return Data(text.begin(), text.end());
}

// A value with every kind of element, including the awkward ones.
Value everyType(bool fractionalDates) {
  Data allBytes;
  // Covers zero bytes and bytes above 127, which XML text could not hold as they are.
  for (int i = 0; i < 256; ++i)
    allBytes.push_back(uint8_t(i));
  // Puts empty containers inside other containers, where a reader could lose track of the nesting.
  Dictionary nested{{"deeper", Value(Array{Value(Array{Value(Dictionary{})}), Value(Array{})})}};
  // The entries sit at the edges of their types: both ends of the 64-bit integers, a number too
  // wide for 32 bits, empty strings and containers, and text that looks like markup. Dates count
  // seconds from the start of 2001, so earlier ones are negative.
  return Value(Dictionary{
      {"yes", Value(true)},
      {"no", Value(false)},
      {"zero", Value(0)},
      {"negative", Value(-5)},
      {"min", Value(std::numeric_limits<int64_t>::min())},
      {"max", Value(std::numeric_limits<int64_t>::max())},
      {"large", Value(int64_t(1) << 40)},
      {"tenth", Value(0.1)},
      {"float", Value(0.3f)},
      {"tiny", Value(-2.5e-300)},
      {"infinite", Value(std::numeric_limits<double>::infinity())},
      {"empty string", Value("")},
      {"markup", Value("<dict> & </plist> \"quoted\" 'single' ]]>")},
      {"unicode ключ ✓", Value("Grüße, 東京 🎞")},
      {"long", Value(std::string(5000, 'x'))},
      {"empty data", Value(Data{})},
      {"all bytes", Value(allBytes)},
      {"date", Value(Date{fractionalDates ? 123456789.25 : 123456789.0})},
      {"date before 2001", Value(Date{fractionalDates ? -86400.5 : -86400.0})},
      {"empty array", Value(Array{})},
      {"empty dictionary", Value(Dictionary{})},
      {"mixed",
       Value(Array{Value(1), Value("two"), Value(3.5), Value(Dictionary{{"k", Value(false)}})})},
      {"nested", Value(nested)},
  });
}

class PropertyListFormats : public ::testing::TestWithParam<PropertyListFormat> {};

TEST_P(PropertyListFormats, RoundTripKeepsEveryType) {
  const bool binary = GetParam() == PropertyListFormat::Binary;
  // The fractions used, .25 and .5, are exact in a double, so the comparison below can be strict.
  const Value original = everyType(binary); // XML keeps whole seconds only
  Error error;
  const Data bytes = PropertyList::serialize(original, GetParam(), &error);
  ASSERT_FALSE(bytes.empty()) << error.message;
  // The non-empty check above has to come first, since this reads eight bytes.
  const std::string head(bytes.begin(), bytes.begin() + 8);
  EXPECT_EQ(head, binary ? "bplist00" : "<?xml ve");

  const auto parsed = PropertyList::parse(bytes, &error);
  ASSERT_TRUE(parsed) << error.message;
  EXPECT_EQ(*parsed, original) << parsed->debugDescription();
}

TEST_P(PropertyListFormats, ScalarRootsRoundTrip) {
  // A property list need not have a container at its root.
  for (const Value& root : {Value(17), Value("only"), Value(true), Value(Data{1, 2, 3})}) {
    const auto parsed = PropertyList::parse(PropertyList::serialize(root, GetParam()));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, root);
  }
}

TEST_P(PropertyListFormats, NestingAtTheLimitIsReadAndOneBeyondIsRefused) {
  const auto nestedArrays = [](size_t depth) {
    // One empty array already counts as depth 1, so the loop wraps it depth - 1 times:
    // nestedArrays(10) makes nine wraps.
    Value v(Array{});
    for (size_t i = 1; i < depth; ++i)
      v = Value(Array{v});
    return v;
  };
  PropertyListLimits limits;
  limits.maxDepth = 10;
  // Written with the default limits, read back with tighter ones.
  const Data atLimit = PropertyList::serialize(nestedArrays(10), GetParam());
  const Data beyond = PropertyList::serialize(nestedArrays(11), GetParam());
  EXPECT_TRUE(PropertyList::parse(atLimit, nullptr, limits));
  Error error;
  EXPECT_FALSE(PropertyList::parse(beyond, &error, limits));
  EXPECT_EQ(error.code, PropertyList::TooDeep);
  EXPECT_EQ(error.domain, "PropertyListErrorDomain");
}

TEST_P(PropertyListFormats, ElementCountIsBounded) {
  // The root array and the keys are not counted on their own, which makes 40 elements. The limit
  // of 39 is one short and 40 just suffices.
  Array many(20, Value(Dictionary{{"a", Value(1)}}));
  const Data bytes = PropertyList::serialize(Value(many), GetParam());
  PropertyListLimits limits;
  limits.maxElements = 39; // 20 array elements + 20 dictionary entries
  Error error;
  EXPECT_FALSE(PropertyList::parse(bytes, &error, limits));
  EXPECT_EQ(error.code, PropertyList::TooManyElements);
  limits.maxElements = 40;
  EXPECT_TRUE(PropertyList::parse(bytes, &error, limits)) << error.message;
}

TEST_P(PropertyListFormats, OverSizeInputIsRefusedBeforeParsing) {
  const Data bytes = PropertyList::serialize(everyType(false), GetParam());
  PropertyListLimits limits;
  // One byte under the real size is the smallest excess that must be refused.
  limits.maxBytes = bytes.size() - 1;
  Error error;
  EXPECT_FALSE(PropertyList::parse(bytes, &error, limits));
  EXPECT_EQ(error.code, PropertyList::TooLarge);
}

TEST_P(PropertyListFormats, EveryTruncationFailsCleanly) {
  const Data full = PropertyList::serialize(everyType(false), GetParam());
  // Stops before the full length, because the whole document is valid.
  for (size_t length = 0; length < full.size(); ++length) {
    const Data cut(full.begin(), full.begin() + length);
    Error error;
    const auto parsed = PropertyList::parse(cut, &error);
    // XML cut after the root's closing tag may still be complete enough to read.
    if (parsed) {
      // A binary list is found through the trailer in its last 32 bytes, so any cut loses part of
      // it and must fail.
      EXPECT_EQ(GetParam(), PropertyListFormat::XML) << "binary cut at " << length;
      EXPECT_EQ(*parsed, everyType(false)) << "cut at " << length;
    } else {
      EXPECT_EQ(error.domain, "PropertyListErrorDomain");
      EXPECT_FALSE(error.message.empty());
    }
  }
}

TEST_P(PropertyListFormats, CorruptedBytesNeverCrash) {
  const Data full = PropertyList::serialize(everyType(false), GetParam());
  // The fixed seed repeats the same damage in each run, so a failure can be reproduced.
  std::mt19937 random(1234);
  for (size_t i = 0; i < full.size(); ++i) {
    Data damaged = full;
    // The mask lies between 1 and 255 and never 0, so the byte really changes: a remainder of 0
    // gives mask 1.
    damaged[i] ^= uint8_t(1 + random() % 255);
    Error error;
    // Success is accepted too, since a changed letter inside a string still makes a valid list.
    if (!PropertyList::parse(damaged, &error)) {
      EXPECT_EQ(error.domain, "PropertyListErrorDomain") << "byte " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PropertyListFormats,
                         ::testing::Values(PropertyListFormat::XML, PropertyListFormat::Binary),
                         [](const auto& info) {
                           // Becomes part of the test name, so it must be unique for each format
                           // and hold just letters, digits or underscores.
                           return info.param == PropertyListFormat::XML ? "XML" : "Binary";
                         });

TEST(PropertyListTest, BinaryDatesKeepMicrosecondsAndXmlWholeSeconds) {
  // A binary date is stored as a double and keeps the half second. The XML text has no place for
  // it, so 1000 comes back.
  const Value date(Date{1000.5});
  const auto binary =
      PropertyList::parse(PropertyList::serialize(date, PropertyListFormat::Binary));
  const auto xml = PropertyList::parse(PropertyList::serialize(date, PropertyListFormat::XML));
  ASSERT_TRUE(binary && xml);
  EXPECT_DOUBLE_EQ(binary->asDate()->secondsSinceReferenceDate, 1000.5);
  EXPECT_DOUBLE_EQ(xml->asDate()->secondsSinceReferenceDate, 1000.0);
}

TEST(PropertyListTest, ReadsHandWrittenXml) {
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<!-- a comment with <array> inside -->
<dict>
  <key>name</key><string>Sepia &amp; grain</string>
  <key>amount</key><real>0.75</real>
  <key>count</key><integer>-12</integer>
  <key>on</key><true/>
  <key>steps</key><array><dict><key>EffectName</key><string>Sepia</string></dict></array>
  <key>when</key><date>2001-01-02T00:00:00Z</date>
  <key>blob</key><data>AAEC</data>
</dict>
</plist>)";
  Error error;
  auto value = PropertyList::parse(bytesOf(xml), &error);
  ASSERT_TRUE(value) << error.message;
  EXPECT_EQ((*value)["name"].toString(), "Sepia & grain");
  // 0.75 is exact in binary, so plain equality is enough.
  EXPECT_EQ((*value)["amount"].toDouble(), 0.75);
  EXPECT_EQ((*value)["count"].toInteger(), -12);
  EXPECT_TRUE((*value)["on"].toBool());
  EXPECT_EQ((*value)["steps"].at(0)->get("EffectName")->toString(), "Sepia");
  // Midnight on 2 January 2001 is one day, 86400 seconds, after the reference date.
  EXPECT_EQ((*value)["when"].asDate()->secondsSinceReferenceDate, 86400.0);
  EXPECT_EQ(*(*value)["blob"].asData(), (Data{0, 1, 2}));
}

TEST(PropertyListTest, SerializeRefusesWhatAPropertyListCannotHold) {
  Value deep(Array{});
  // Seventy wraps around the first array give 71 levels, past the 64 that readers accept by
  // default.
  for (int i = 0; i < 70; ++i)
    deep = Value(Array{deep});
  // The strings with a NUL are given an explicit length, because a plain literal would end at the
  // NUL and the case would test nothing. A date of 3e9 seconds is about 95 years from 2001, so the
  // two cases fall near 2096 and 1905.
  const struct {
    const char* label;
    Value value;
    PropertyList::ErrorCode code;
  } cases[] = {
      {"null root", Value(), PropertyList::Unrepresentable},
      {"null inside", Value(Array{Value(1), Value()}), PropertyList::Unrepresentable},
      {"NUL in string", Value(std::string("a\0b", 3)), PropertyList::Unrepresentable},
      {"NUL in key", Value(Dictionary{{std::string("k\0", 2), Value(1)}}),
       PropertyList::Unrepresentable},
      {"date after 2069", Value(Date{3e9}), PropertyList::Unrepresentable},
      {"date before 1933", Value(Date{-3e9}), PropertyList::Unrepresentable},
      {"deeper than readers accept", deep, PropertyList::TooDeep},
  };
  for (const auto& c : cases) {
    for (const auto format : {PropertyListFormat::XML, PropertyListFormat::Binary}) {
      SCOPED_TRACE(c.label);
      Error error;
      // Empty data is the sign of failure, and the code tells why. Both formats must refuse the
      // same values, even where one of them could store the value.
      EXPECT_TRUE(PropertyList::serialize(c.value, format, &error).empty());
      EXPECT_EQ(error.code, c.code);
      EXPECT_EQ(error.domain, "PropertyListErrorDomain");
    }
  }
}

// --- Hand-made binary property lists for damage the writer never produces.

std::vector<uint8_t> bigEndian(uint64_t value, int size) {
  std::vector<uint8_t> out;
  // Shifts out the highest byte first: bigEndian(258, 4) gives 0, 0, 1, 2. Bits above the given
  // size are dropped.
  for (int i = size - 1; i >= 0; --i)
    out.push_back(uint8_t(value >> (8 * i)));
  return out;
}

// An array object referring to `refs` with 4-byte references.
std::vector<uint8_t> arrayObject(const std::vector<uint64_t>& refs) {
  std::vector<uint8_t> object;
  // The marker's low four bits hold the count, so three references give 0xA3. The value 15 is
  // reserved to say that the count follows.
  if (refs.size() < 15) {
    object.push_back(uint8_t(0xA0 | refs.size()));
  } else {
    object.push_back(0xAF);
    // Marks an integer of four bytes, the count itself. For 100 000 references the object starts
    // AF 12 00 01 86 A0.
    object.push_back(0x12);
    const auto count = bigEndian(refs.size(), 4);
    object.insert(object.end(), count.begin(), count.end());
  }
  // The width of four bytes must agree with the reference size that binaryPlist writes in the
  // trailer.
  for (uint64_t ref : refs) {
    const auto bytes = bigEndian(ref, 4);
    object.insert(object.end(), bytes.begin(), bytes.end());
  }
  return object;
}

std::vector<uint8_t> dictionaryObject(const std::vector<uint64_t>& keys,
                                      const std::vector<uint64_t>& values) {
  // There is no long form here, so a caller must pass fewer than 15 keys, and as many values as
  // keys.
  std::vector<uint8_t> object{uint8_t(0xD0 | keys.size())};
  // The format stores the key references first and then the value references, not in pairs.
  for (const auto* refs : {&keys, &values}) {
    for (uint64_t ref : *refs) {
      const auto bytes = bigEndian(ref, 4);
      object.insert(object.end(), bytes.begin(), bytes.end());
    }
  }
  return object;
}

std::vector<uint8_t> dateObject(double seconds) {
  uint64_t bits;
  // Copies the double's bits unchanged, so that bigEndian can write them out in the order the file
  // needs.
  std::memcpy(&bits, &seconds, sizeof bits);
  // 0x33 marks a date, and eight bytes of floating-point seconds follow.
  std::vector<uint8_t> object{0x33};
  const auto bytes = bigEndian(bits, 8);
  object.insert(object.end(), bytes.begin(), bytes.end());
  return object;
}

std::vector<uint8_t> asciiObject(const std::string& text) {
  // Uses the long form with a four-byte count even for short text, so one layout serves any
  // length. The text must be ASCII, as the marker promises.
  std::vector<uint8_t> object{0x5F, 0x12};
  const auto count = bigEndian(text.size(), 4);
  object.insert(object.end(), count.begin(), count.end());
  object.insert(object.end(), text.begin(), text.end());
  return object;
}

Data binaryPlist(const std::vector<std::vector<uint8_t>>& objects, uint64_t top = 0,
                 uint64_t objectCount = 0) {
  // Lays out the file as header, objects, offset table and trailer. An object's index is its place
  // in the list, and references use that index. The arguments top and objectCount let a test write
  // a false root or count; an objectCount of 0 means the true one.
  Data out = bytesOf("bplist00");
  std::vector<uint64_t> offsets;
  for (const auto& object : objects) {
    // Offsets count from the start of the file, so the first object, right after the header, is at
    // 8.
    offsets.push_back(out.size());
    out.insert(out.end(), object.begin(), object.end());
  }
  const uint64_t table = out.size();
  for (uint64_t offset : offsets) {
    const auto bytes = bigEndian(offset, 4);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  // These six bytes, the two sizes and three eight-byte fields make up the 32-byte trailer that a
  // reader looks for at the end.
  out.insert(out.end(), 6, 0);
  out.push_back(4); // offset size
  out.push_back(4); // reference size
  // The order is fixed by the format: number of objects, index of the root, position of the offset
  // table.
  for (uint64_t field : {objectCount ? objectCount : objects.size(), top, table}) {
    const auto bytes = bigEndian(field, 8);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

// Object i holds object i+1; the last is empty.
Data binaryChain(size_t depth) {
  std::vector<std::vector<uint8_t>> objects;
  // For depth 3 this makes object 0 hold 1 and object 1 hold 2, then the empty one is added below.
  // Writing i + 1 < depth avoids the wrap-around that depth - 1 would have at 0.
  for (size_t i = 0; i + 1 < depth; ++i)
    objects.push_back(arrayObject({i + 1}));
  objects.push_back(arrayObject({}));
  return binaryPlist(objects);
}

std::string xmlChain(size_t depth) {
  // Built as text, because serialize refuses nesting deeper than the limit and could not produce
  // these inputs.
  std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (size_t i = 0; i < depth; ++i)
    xml += "<array>";
  for (size_t i = 0; i < depth; ++i)
    xml += "</array>";
  return xml + "</plist>";
}

TEST(PropertyListTest, HandMadeBinaryIsReadWhenSound) {
  // Object 0 refers to object 1 twice. Sharing is legal and must not be taken for a cycle; the
  // string simply appears in both places.
  const auto value = PropertyList::parse(
      binaryPlist({arrayObject({1, 2, 1}), asciiObject("shared"), arrayObject({})}));
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, Value(Array{Value("shared"), Value(Array{}), Value("shared")}));
  // 64 levels is the deepest nesting read by default; the next test shows 65 refused.
  EXPECT_TRUE(PropertyList::parse(binaryChain(64)));
}

TEST(PropertyListTest, DamagedInputIsRefusedWithAReason) {
  std::mt19937 random(99);
  Data noise(4096);
  for (auto& byte : noise)
    byte = uint8_t(random());
  // The file holds one object but its trailer claims a thousand million, so the count has to be
  // checked against the file before it is used to size anything.
  Data tooLargeTrailerCount = binaryPlist({arrayObject({})}, 0, 1'000'000'000);
  // One 1000-byte string referenced 100 000 times expands to 100 MB.
  std::vector<uint64_t> manyReferences(100'000, 1);
  // The file itself is only about 400 KB, so a check of the input size lets it through. The limit
  // has to apply to the expanded value as well.
  const Data expanding =
      binaryPlist({arrayObject(manyReferences), asciiObject(std::string(1000, 'z'))});

  // The two cycles must come back as Malformed and not TooDeep, so the reader has to notice an
  // object that is still being read instead of waiting for the depth limit. The chains of 100 000
  // must stop at that limit before recursion uses up the stack. In the raw objects, {0x10, 0x05}
  // is the integer 5, and {0x5F, 0x10, 0xFF} announces 255 characters that do not follow.
  const struct {
    const char* label;
    Data bytes;
    PropertyList::ErrorCode code;
  } cases[] = {
      {"empty", Data{}, PropertyList::Malformed},
      {"plain text", bytesOf("hello, world"), PropertyList::Malformed},
      {"noise", noise, PropertyList::Malformed},
      {"binary magic only", bytesOf("bplist00"), PropertyList::Malformed},
      {"other binary version", bytesOf("bplist15" + std::string(64, '\0')),
       PropertyList::Malformed},
      {"xml without a value", bytesOf("<?xml version=\"1.0\"?><plist></plist>"),
       PropertyList::Malformed},
      {"unknown element", bytesOf("<plist><banana/></plist>"), PropertyList::Malformed},
      {"mismatched tags", bytesOf("<plist><array></dict></plist>"), PropertyList::Malformed},
      {"unterminated comment", bytesOf("<plist><!-- <array>"), PropertyList::Malformed},
      {"NUL byte in XML",
       bytesOf(std::string("<plist><dict><key>a\0b</key><true/></dict></plist>", 49)),
       PropertyList::Malformed},
      {"impossible XML date", bytesOf("<plist><date>2001-02-30T00:00:00Z</date></plist>"),
       PropertyList::Malformed},
      {"XML date out of range", bytesOf("<plist><date>1800-01-01T00:00:00Z</date></plist>"),
       PropertyList::Malformed},
      {"XML date not a date", bytesOf("<plist><date>soon</date></plist>"), PropertyList::Malformed},
      {"reference out of range", binaryPlist({arrayObject({7})}), PropertyList::Malformed},
      {"top out of range", binaryPlist({arrayObject({})}, 3), PropertyList::Malformed},
      {"object count beyond table", tooLargeTrailerCount, PropertyList::Malformed},
      {"array holding itself", binaryPlist({arrayObject({0})}), PropertyList::Malformed},
      {"cycle through two arrays", binaryPlist({arrayObject({1}), arrayObject({0})}),
       PropertyList::Malformed},
      {"UTF-16 key with a NUL character",
       binaryPlist({dictionaryObject({1}, {2}), {0x62, 0x00, 'a', 0x00, 0x00}, {0x09}}),
       PropertyList::Malformed},
      {"integer as key", binaryPlist({dictionaryObject({1}, {1}), {0x10, 0x05}}),
       PropertyList::Malformed},
      {"date out of range", binaryPlist({arrayObject({1}), dateObject(1e300)}),
       PropertyList::Malformed},
      {"string longer than the file", binaryPlist({arrayObject({1}), {0x5F, 0x10, 0xFF}}),
       PropertyList::Malformed},
      {"xml nested 100 000 deep", bytesOf(xmlChain(100'000)), PropertyList::TooDeep},
      {"binary nested 100 000 deep", binaryChain(100'000), PropertyList::TooDeep},
      {"xml nested 65 deep", bytesOf(xmlChain(65)), PropertyList::TooDeep},
      {"binary nested 65 deep", binaryChain(65), PropertyList::TooDeep},
      {"shared object expanding past the size limit", expanding, PropertyList::TooLarge},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, since all of them share the checks below.
    SCOPED_TRACE(c.label);
    Error error;
    EXPECT_FALSE(PropertyList::parse(c.bytes, &error));
    EXPECT_EQ(error.domain, "PropertyListErrorDomain");
    EXPECT_EQ(error.code, c.code) << error.message;
    EXPECT_FALSE(error.message.empty());
  }
}

TEST(PropertyListTest, WriteFileIsAtomicAndReadFileChecksSize) {
  testsupport::TempDir dir;
  const std::string path = dir.file("state.plist");
  const Value first(Dictionary{{"version", Value(1)}});
  Error error;
  ASSERT_TRUE(PropertyList::writeFile(first, path, PropertyListFormat::XML, &error))
      << error.message;
  EXPECT_EQ(PropertyList::readFile(path, &error), first);

  // A value that cannot be written leaves the old file untouched and no stray files.
  EXPECT_FALSE(
      PropertyList::writeFile(Value(Array{Value()}), path, PropertyListFormat::Binary, &error));
  // The code shows that the value itself was refused, not that writing the file failed.
  EXPECT_EQ(error.code, PropertyList::Unrepresentable);
  EXPECT_EQ(PropertyList::readFile(path), first);
  // Counting one entry shows that just state.plist is there and no temporary file was left beside
  // it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);

  const Value second(Dictionary{{"version", Value(2)}});
  // Replaces an XML file with a binary one under the same name; readFile is not told the format
  // and has to find it from the content.
  ASSERT_TRUE(PropertyList::writeFile(second, path, PropertyListFormat::Binary, &error));
  EXPECT_EQ(PropertyList::readFile(path), second);

  // writeFile does not create missing parent folders; it fails, and its message names the path.
  EXPECT_FALSE(PropertyList::writeFile(second, dir.file("missing/folder/x.plist"),
                                       PropertyListFormat::XML, &error));
  EXPECT_EQ(error.code, PropertyList::WriteFailed);
  EXPECT_NE(error.message.find("missing/folder/x.plist"), std::string::npos);

  EXPECT_FALSE(PropertyList::readFile(dir.file("absent.plist"), &error));
  EXPECT_EQ(error.code, PropertyList::ReadFailed);
  // For a folder just the refusal is checked, not which code it gives.
  EXPECT_FALSE(PropertyList::readFile(dir.path().string(), &error));

  PropertyListLimits small;
  // Even the smallest binary list is larger than this, as its header and trailer alone take 40
  // bytes.
  small.maxBytes = 10;
  EXPECT_FALSE(PropertyList::readFile(path, &error, small));
  EXPECT_EQ(error.code, PropertyList::TooLarge);
}

} // namespace

namespace {

// A small file costs about its size: with the address space held to what the process uses
// now plus far less than the size limit, reading it still works.
TEST(PropertyListFileTest, ReadingASmallFileDoesNotReserveTheWholeSizeLimit) {
  // The child process starts afresh, so the memory it measures is its own and not what earlier
  // tests left behind.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testsupport::TempDir dir;
  const std::string path = dir.file("small.plist");
  // Written before the child sets its memory limit, so that limit bears on the reading alone.
  ASSERT_TRUE(foundation::PropertyList::writeFile(
      foundation::Value(foundation::Dictionary{{"version", foundation::Value(1)}}), path,
      foundation::PropertyListFormat::Binary));
  // The first number in statm is the process's address space in pages; times the page size it
  // gives the bytes in use. The cap adds 16 << 20, or 16 MiB, to that. A reader that reserved the
  // whole size limit first could not get the memory, and the child would not exit with 0. The cap
  // is set in the child, so the other tests keep their own limits.
  EXPECT_EXIT(
      {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t used = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
        rlimit cap;
        cap.rlim_cur = cap.rlim_max = used + (16 << 20);
        setrlimit(RLIMIT_AS, &cap);
        std::exit(foundation::PropertyList::readFile(path) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

} // namespace
