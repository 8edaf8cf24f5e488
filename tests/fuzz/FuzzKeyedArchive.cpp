// Fuzz target: property lists (binary and XML) and the keyed archives read from them, with
// a class registered that decodes every kind of key.
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Holds nothing and encodes nothing, since this target only decodes; it exists so that archives
// have a class to name.
class AnyObject : public foundation::Coding {
public:
  std::string className() const override { return "AnyObject"; }
  void encodeWithCoder(foundation::KeyedArchiver&) const override {}
};

void registerAnyObject() {
  // The fuzzer calls the entry point over and over in one process, and the static makes
  // registration happen once.
  static const bool once = [] {
    foundation::KeyedUnarchiver::registerClass("AnyObject", [](foundation::KeyedUnarchiver& in) {
      // The results are dropped because decoding itself is the point. A nested AnyObject under
      // "child" or "items" comes back through this function.
      in.decodeString("name");
      in.decodeData("data");
      in.decodeInteger("count");
      in.decodeDouble("ratio");
      in.decodeBool("flag");
      in.decodeValue("value");
      in.decodeObject("child");
      in.decodeArray("items");
      return std::make_shared<AnyObject>();
    });
    return true;
  }();
  (void)once;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  registerAnyObject();
  const foundation::Data bytes(data, data + size);
  foundation::Error error;
  // What parses is written out again, so the serializer meets unusual values too.
  if (auto value = foundation::PropertyList::parse(bytes, &error))
    foundation::PropertyList::serialize(*value, foundation::PropertyListFormat::Binary, &error);
  foundation::KeyedUnarchiver::unarchiveObjectWithData(bytes, &error);
  foundation::KeyedUnarchiver::unarchiveArrayWithData(bytes, &error);
  return 0;
}
