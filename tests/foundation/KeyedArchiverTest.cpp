/*
 * Tests saving object graphs to property-list archives and reading them back. TestNode writes its
 * fields under string keys in encodeWithCoder and reads the same keys in its static decode, which
 * the unarchiver finds by the class name registered in SetUpTestSuite. sampleGraph supplies the
 * reference graph, sampleArchive its binary form and expectSampleGraph the check after decoding.
 * The damage tests start from that archive, alter either the parsed tree or the raw bytes, and
 * check the error that comes with a null result.
 */
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/PropertyList.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

using namespace foundation;

namespace {

// A small class with every kind of key: plain values, a child object and a mixed
// array of values and objects.
class TestNode : public Coding {
public:
  std::string name;
  float weight = 0;
  double ratio = 0;
  int64_t count = 0;
  bool flag = false;
  Data blob;
  Value params;
  std::shared_ptr<TestNode> child;
  ObjectArray steps;

  std::string className() const override { return "TestNode"; }

  // The keys and their types must match those in decode. The order matters too: child comes before
  // steps, so the child gets record 1 and the grandchild record 2, and the damage cases below
  // address records by these numbers.
  void encodeWithCoder(KeyedArchiver& coder) const override {
    coder.encodeValue(name, "name");
    coder.encodeFloat(weight, "weight");
    coder.encodeDouble(ratio, "ratio");
    coder.encodeInteger(count, "count");
    coder.encodeBool(flag, "flag");
    coder.encodeValue(blob, "blob");
    coder.encodeValue(params, "params");
    coder.encodeObject(child, "child");
    coder.encodeArray(steps, "steps");
  }

  // Returning null makes the whole unarchiving fail with DecodingFailed, as the damage case
  // without a name shows. Wrong types are not checked here: a number stored under name has to be
  // noticed by the decoder itself for the archive to fail.
  static std::shared_ptr<Coding> decode(KeyedUnarchiver& decoder) {
    if (!decoder.containsValueForKey("name")) return nullptr; // required
    auto node = std::make_shared<TestNode>();
    node->name = decoder.decodeString("name");
    node->weight = decoder.decodeFloat("weight");
    node->ratio = decoder.decodeDouble("ratio");
    node->count = decoder.decodeInteger("count");
    node->flag = decoder.decodeBool("flag");
    node->blob = decoder.decodeData("blob");
    node->params = decoder.decodeValue("params");
    // A child of a class other than TestNode is a decoding failure, not a silently missing child;
    // a child that was null when archived comes back null without error.
    node->child = decoder.decodeObjectOfClass<TestNode>("child");
    node->steps = decoder.decodeArray("steps");
    return node;
  }
};

// Another class, to be found where a TestNode is expected.
class OtherThing : public Coding {
public:
  std::string className() const override { return "OtherThing"; }
  void encodeWithCoder(KeyedArchiver&) const override {}
};

// A class whose decoding throws.
class Thrower : public Coding {
public:
  std::string className() const override { return "Thrower"; }
  void encodeWithCoder(KeyedArchiver&) const override {}
};

class KeyedArchiverTest : public ::testing::Test {
protected:
  // Runs once, before the first test of the suite. The registered names must equal what className
  // returns, because that string is stored as $class and picks the function at decoding.
  // NoSuchClass, used below, is not registered.
  static void SetUpTestSuite() {
    KeyedUnarchiver::registerClass("TestNode", &TestNode::decode);
    KeyedUnarchiver::registerClass("OtherThing",
                                   [](KeyedUnarchiver&) { return std::make_shared<OtherThing>(); });
    // The return type is spelled out since the body has no return statement, and a lambda without
    // one would be deduced as returning void.
    KeyedUnarchiver::registerClass("Thrower", [](KeyedUnarchiver&) -> std::shared_ptr<Coding> {
      throw std::runtime_error("refused");
    });
  }

  // root -> child -> grandchild; the root's steps mix step dictionaries with a
  // shared node that is also the grandchild.
  static std::shared_ptr<TestNode> sampleGraph() {
    auto grandchild = std::make_shared<TestNode>();
    grandchild->name = "grandchild";
    auto child = std::make_shared<TestNode>();
    child->name = "child";
    child->child = grandchild;
    auto root = std::make_shared<TestNode>();
    root->name = "Warm sepia";
    // Neither 0.3f nor 1.0 / 3.0 is exact in binary, so the exact comparisons after decoding catch
    // a loss of precision, such as too few decimal digits in the XML format.
    root->weight = 0.3f;
    root->ratio = 1.0 / 3.0;
    root->count = -7;
    root->flag = true;
    root->blob = {0, 255, 7};
    root->params =
        Value(Dictionary{{"EffectName", Value("Sepia")}, {"Param1NumberValue", Value(0.5f)}});
    root->child = child;
    root->steps = {Value(Dictionary{{"EffectName", Value("Grain")}}), grandchild, Value(42)};
    return root;
  }

  // The ASSERT macros return from this function only, so a caller goes on after a failure here.
  // They guard the dereferences that follow: a null root or child stops the check instead of
  // crashing it.
  static void expectSampleGraph(const std::shared_ptr<Coding>& decoded) {
    auto root = std::dynamic_pointer_cast<TestNode>(decoded);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "Warm sepia");
    EXPECT_EQ(root->weight, 0.3f);
    EXPECT_EQ(root->ratio, 1.0 / 3.0);
    EXPECT_EQ(root->count, -7);
    EXPECT_TRUE(root->flag);
    EXPECT_EQ(root->blob, (Data{0, 255, 7}));
    EXPECT_EQ(root->params["Param1NumberValue"].toDouble(), double(0.5f));
    ASSERT_TRUE(root->child);
    EXPECT_EQ(root->child->name, "child");
    ASSERT_TRUE(root->child->child);
    EXPECT_EQ(root->child->child->name, "grandchild");
    EXPECT_FALSE(root->child->child->child);
    ASSERT_EQ(root->steps.size(), 3u);
    EXPECT_EQ(root->steps[0].value().get("EffectName")->toString(), "Grain");
    EXPECT_EQ(root->steps[2].value(), Value(42));
    // The grandchild was archived once and comes back as one shared object.
    EXPECT_EQ(root->steps[1].objectAs<TestNode>(), root->child->child);
  }

  // ASSERT cannot be used in a function that returns a value, so a failure is recorded with EXPECT
  // and an empty Data is returned.
  static Data sampleArchive() {
    Error error;
    auto data = KeyedArchiver::archivedDataWithRootObject(*sampleGraph(),
                                                          PropertyListFormat::Binary, &error);
    EXPECT_TRUE(data) << error.message;
    return data.value_or(Data{});
  }
};

TEST_F(KeyedArchiverTest, GraphRoundTripsInBothFormats) {
  for (const auto format : {PropertyListFormat::Binary, PropertyListFormat::XML}) {
    Error error;
    const auto data = KeyedArchiver::archivedDataWithRootObject(*sampleGraph(), format, &error);
    ASSERT_TRUE(data) << error.message;
    const auto decoded = KeyedUnarchiver::unarchiveObjectWithData(*data, &error);
    ASSERT_TRUE(decoded) << error.message;
    expectSampleGraph(decoded);
  }
}

TEST_F(KeyedArchiverTest, ArchiveIsTheDocumentedPropertyList) {
  auto archive = PropertyList::parse(sampleArchive());
  ASSERT_TRUE(archive);
  EXPECT_EQ((*archive)["$archiver"].toString(), "LumiscopeKeyedArchiver");
  EXPECT_EQ((*archive)["$version"], Value(1));
  EXPECT_EQ((*archive)["$top"], Value(Dictionary{{"$ref", Value(0)}}));
  // Each record has the class name under $class and its fields under $keys, where a field is a
  // dictionary whose single marker tells its kind: $value for plain data, $ref for an object's
  // position, $array for a list.
  const Value& root = *(*archive)["$objects"].at(0);
  EXPECT_EQ(root.get("$class")->toString(), "TestNode");
  EXPECT_EQ(*root.get("$keys")->get("name"), Value(Dictionary{{"$value", Value("Warm sepia")}}));
  // Three distinct nodes, the shared grandchild stored once.
  EXPECT_EQ((*archive)["$objects"].size(), 3u);
}

TEST_F(KeyedArchiverTest, RootArrayRoundTripsThroughAFile) {
  testsupport::TempDir dir;
  const std::string path = dir.file("presets");
  auto first = std::make_shared<TestNode>();
  first->name = "First";
  first->steps = {Value(Dictionary{{"EffectName", Value("Sepia")}})};
  auto second = std::make_shared<TestNode>();
  second->name = "Second";
  Error error;
  ASSERT_TRUE(KeyedArchiver::archiveRootObjectToFile(ObjectArray{first, second}, path, &error))
      << error.message;

  const auto presets = KeyedUnarchiver::unarchiveArrayWithFile(path, &error);
  ASSERT_TRUE(presets) << error.message;
  ASSERT_EQ(presets->size(), 2u);
  EXPECT_EQ((*presets)[0].objectAs<TestNode>()->name, "First");
  EXPECT_EQ((*presets)[0].objectAs<TestNode>()->steps[0].value().get("EffectName")->toString(),
            "Sepia");
  EXPECT_EQ((*presets)[1].objectAs<TestNode>()->name, "Second");

  // Asking for the wrong shape of root is an error, not a guess.
  EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithFile(path, &error));
  EXPECT_EQ(error.code, KeyedArchiver::WrongRootKind);

  // An empty array root stays an (empty) array.
  ASSERT_TRUE(KeyedArchiver::archiveRootObjectToFile(ObjectArray{}, path, &error));
  const auto empty = KeyedUnarchiver::unarchiveArrayWithFile(path, &error);
  ASSERT_TRUE(empty) << error.message;
  EXPECT_TRUE(empty->empty());

  ASSERT_TRUE(KeyedArchiver::archiveRootObjectToFile(*sampleGraph(), path, &error));
  expectSampleGraph(KeyedUnarchiver::unarchiveObjectWithFile(path, &error));
  EXPECT_FALSE(KeyedUnarchiver::unarchiveArrayWithFile(path, &error));
  EXPECT_EQ(error.code, KeyedArchiver::WrongRootKind);

  EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithFile(dir.file("absent"), &error));
  EXPECT_EQ(error.code, KeyedArchiver::FileFailed);
  EXPECT_EQ(error.domain, "KeyedArchiveErrorDomain");
}

TEST_F(KeyedArchiverTest, FailedArchivingLeavesTheOldFile) {
  testsupport::TempDir dir;
  const std::string path = dir.file("presets");
  Error error;
  ASSERT_TRUE(KeyedArchiver::archiveRootObjectToFile(*sampleGraph(), path, &error));

  // A node that holds itself cannot be archived.
  auto loop = std::make_shared<TestNode>();
  loop->name = "loop";
  loop->child = loop;
  // loop is its own child, so following child would never end; the archiver has to notice this and
  // fail.
  EXPECT_FALSE(KeyedArchiver::archiveRootObjectToFile(*loop, path, &error));
  EXPECT_EQ(error.code, KeyedArchiver::EncodingFailed);
  // Breaks the shared_ptr cycle; otherwise the node would keep itself alive and leak.
  loop->child.reset();

  // Nor can a null value in an array.
  EXPECT_FALSE(KeyedArchiver::archiveRootObjectToFile(ObjectArray{Value()}, path, &error));
  EXPECT_EQ(error.code, KeyedArchiver::EncodingFailed);

  expectSampleGraph(KeyedUnarchiver::unarchiveObjectWithFile(path, &error));
  // Exactly one entry in the folder: the failed attempts left no partial or temporary file beside
  // the old archive.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(KeyedArchiverTest, ObjectsNestedBeyondTheLimitAreRefused) {
  auto node = std::make_shared<TestNode>();
  node->name = "leaf";
  // Starts at 1 because the leaf already counts: after the loop the chain has exactly
  // MaxObjectDepth nodes, which must still work. With a limit of 4, say, the loop would add 3
  // parents.
  for (size_t i = 1; i < KeyedArchiver::MaxObjectDepth; ++i) {
    auto parent = std::make_shared<TestNode>();
    parent->name = "level";
    parent->child = node;
    node = parent;
  }
  Error error;
  const auto atLimit = KeyedArchiver::archivedDataWithRootObject(*node);
  ASSERT_TRUE(atLimit);
  EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(*atLimit, &error)) << error.message;

  // One more parent makes MaxObjectDepth + 1 nodes, the shortest chain that must be refused.
  auto tooDeep = std::make_shared<TestNode>();
  tooDeep->name = "top";
  tooDeep->child = node;
  EXPECT_FALSE(
      KeyedArchiver::archivedDataWithRootObject(*tooDeep, PropertyListFormat::Binary, &error));
  EXPECT_EQ(error.code, KeyedArchiver::EncodingFailed);
}

// --- Damaged archives: start from a sound one and break one thing.

Value& record(Value& archive, size_t index) {
  // Returns a reference into the tree so that a case can change a record in place. The caller must
  // pass an archive whose $objects is an array and an index within it.
  return (*archive["$objects"].asArray())[index];
}

Value& keysOf(Value& archive, size_t index) {
  return record(archive, index)["$keys"];
}

Value ref(int64_t position) {
  return Value(Dictionary{{"$ref", Value(position)}});
}

// The expected codes tell the layers apart: Damaged when the archive's own structure is wrong,
// UnknownClass when a $class has no registered function, DecodingFailed when the structure holds
// but an object cannot be made from its record.
TEST_F(KeyedArchiverTest, DamagedArchivesGiveNullAndAnError) {
  using Mutation = std::function<void(Value&)>;
  const struct {
    const char* label;
    Mutation mutate;
    KeyedArchiver::ErrorCode code;
  } cases[] = {
      {"foreign archiver", [](Value& a) { a["$archiver"] = Value("SomeoneElse"); },
       KeyedArchiver::Damaged},
      {"newer version", [](Value& a) { a["$version"] = Value(2); }, KeyedArchiver::Damaged},
      {"version as string", [](Value& a) { a["$version"] = Value("1"); }, KeyedArchiver::Damaged},
      {"no object table", [](Value& a) { a.remove("$objects"); }, KeyedArchiver::Damaged},
      {"object table not an array", [](Value& a) { a["$objects"] = Value(Dictionary{}); },
       KeyedArchiver::Damaged},
      {"no top", [](Value& a) { a.remove("$top"); }, KeyedArchiver::Damaged},
      {"top is a bare number", [](Value& a) { a["$top"] = Value(0); }, KeyedArchiver::Damaged},
      {"top reference out of range", [](Value& a) { a["$top"] = ref(99); }, KeyedArchiver::Damaged},
      {"negative reference", [](Value& a) { a["$top"] = ref(-1); }, KeyedArchiver::Damaged},
      {"reference as string",
       [](Value& a) {
         // "0" names the right position, so the only thing wrong is that it is a string.
         a["$top"] = Value(Dictionary{{"$ref", Value("0")}});
       },
       KeyedArchiver::Damaged},
      {"object holding itself", [](Value& a) { keysOf(a, 1)["child"] = ref(1); },
       KeyedArchiver::Damaged},
      {"cycle through the root", [](Value& a) { keysOf(a, 2)["child"] = ref(0); },
       KeyedArchiver::Damaged},
      {"cycle inside an array",
       [](Value& a) { keysOf(a, 0)["steps"]["$array"] = Value(Array{ref(0)}); },
       KeyedArchiver::Damaged},
      {"record not a dictionary", [](Value& a) { record(a, 1) = Value("child"); },
       KeyedArchiver::Damaged},
      {"class name not a string", [](Value& a) { record(a, 0)["$class"] = Value(5); },
       KeyedArchiver::Damaged},
      {"keys not a dictionary", [](Value& a) { record(a, 0)["$keys"] = Value(Array{}); },
       KeyedArchiver::Damaged},
      {"item with two markers", [](Value& a) { keysOf(a, 0)["name"]["$ref"] = Value(1); },
       KeyedArchiver::Damaged},
      {"item without wrapper", [](Value& a) { keysOf(a, 0)["name"] = Value("bare"); },
       KeyedArchiver::Damaged},
      {"value where an object belongs",
       [](Value& a) {
         // Replaces the whole item. Setting $value on the existing one would leave its $ref in
         // place and test two markers instead.
         keysOf(a, 0)["child"] = Value(Dictionary{{"$value", Value(1)}});
       },
       KeyedArchiver::Damaged},
      {"object where a value belongs", [](Value& a) { keysOf(a, 0)["name"] = ref(1); },
       KeyedArchiver::Damaged},
      {"array elements malformed",
       [](Value& a) { keysOf(a, 0)["steps"]["$array"] = Value(Array{Value(3)}); },
       KeyedArchiver::Damaged},
      {"array marker on a non-array",
       [](Value& a) {
         keysOf(a, 0)["steps"] = Value(Dictionary{{"$array", Value(3)}});
       },
       KeyedArchiver::Damaged},
      {"number where a string belongs",
       [](Value& a) { keysOf(a, 0)["name"]["$value"] = Value(12); }, KeyedArchiver::DecodingFailed},
      {"string where a number belongs",
       [](Value& a) { keysOf(a, 0)["count"]["$value"] = Value("12"); },
       KeyedArchiver::DecodingFailed},
      {"object of another class", [](Value& a) { record(a, 1)["$class"] = Value("OtherThing"); },
       KeyedArchiver::DecodingFailed},
      {"required key missing", [](Value& a) { keysOf(a, 2).remove("name"); },
       KeyedArchiver::DecodingFailed},
      {"unknown class", [](Value& a) { record(a, 2)["$class"] = Value("NoSuchClass"); },
       KeyedArchiver::UnknownClass},
      {"decoder throws", [](Value& a) { record(a, 1)["$class"] = Value("Thrower"); },
       KeyedArchiver::DecodingFailed},
      {"objects nested 65 deep",
       [](Value& a) {
         Array chain;
         // Records 0 to 63 each name the next one as child, and record 64 ends the chain. $top
         // still points at 0, so reading opens 65 objects inside one another. Every record has the
         // required name, which leaves the depth as the only thing wrong.
         for (int64_t i = 0; i < 65; ++i) {
           Dictionary keys{{"name", Value(Dictionary{{"$value", Value("n")}})}};
           if (i < 64) keys["child"] = ref(i + 1);
           chain.push_back(
               Value(Dictionary{{"$class", Value("TestNode")}, {"$keys", Value(keys)}}));
         }
         a["$objects"] = Value(chain);
       },
       KeyedArchiver::Damaged},
  };

  auto archive = PropertyList::parse(sampleArchive());
  ASSERT_TRUE(archive);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh copy, so that damage from one case does not reach the next.
    Value damaged = *archive;
    c.mutate(damaged);
    Error error;
    // Writing the altered tree out again gives a readable property list, so the failure that
    // follows comes from the archive's contents and not from broken bytes.
    const Data bytes = PropertyList::serialize(damaged, PropertyListFormat::Binary, &error);
    ASSERT_FALSE(bytes.empty()) << error.message;
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(bytes, &error));
    EXPECT_EQ(error.domain, "KeyedArchiveErrorDomain");
    EXPECT_EQ(error.code, c.code) << error.message;
    EXPECT_FALSE(error.message.empty());
  }
}

TEST_F(KeyedArchiverTest, DamagedBytesGiveNullAndAnError) {
  const Data good = sampleArchive();
  // No bytes, bytes that are no property list, and a sound property list whose root is an array
  // instead of the archive's dictionary.
  std::vector<Data> inputs = {
      Data{}, Data{'x', 'y', 'z'},
      PropertyList::serialize(Value(Array{Value(1)}), PropertyListFormat::XML)};
  // Prefixes from a single byte up to all but the last; even one missing byte at the end must be
  // reported as Damaged.
  for (size_t length : {size_t(1), size_t(8), good.size() / 3, good.size() / 2, good.size() - 33,
                        good.size() - 1}) {
    inputs.emplace_back(good.begin(), good.begin() + length);
  }
  for (const Data& input : inputs) {
    Error error;
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(input, &error));
    EXPECT_EQ(error.domain, "KeyedArchiveErrorDomain");
    EXPECT_EQ(error.code, KeyedArchiver::Damaged) << error.message;
  }
  // Flipping any single byte never crashes; what still reads is a whole graph.
  for (size_t i = 0; i < good.size(); ++i) {
    Data damaged = good;
    damaged[i] ^= 0x5A;
    Error error;
    // Some changes can go unnoticed, for instance in a letter of a stored name, so success is
    // allowed here; otherwise there must be a message. The error code is left open, since the byte
    // may fall in the structure, a class name or a value.
    if (auto decoded = KeyedUnarchiver::unarchiveObjectWithData(damaged, &error)) {
      EXPECT_TRUE(std::dynamic_pointer_cast<TestNode>(decoded)) << "byte " << i;
    } else {
      EXPECT_FALSE(error.message.empty()) << "byte " << i;
    }
  }
}

} // namespace
