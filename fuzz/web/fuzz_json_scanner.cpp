// The lenient scanner and the Twitter reply reading on arbitrary bytes: never a crash or
// a sanitizer report, and exactly one report per reply.
#include "web/CJSONDeserializer.h"
#include "web/RLTwitterTouchJSONParser.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct CountingDelegate : web::RLTwitterParserDelegate {
  void parsingSucceededForRequest(const std::string&, int32_t,
                                  const std::vector<web::JsonValue>&) override {
    ++reports;
  }
  int reports = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const std::optional<web::JsonValue> value =
      web::CJSONDeserializer::deserializer()->deserialize(bytes);
  if (value) (void)value->debugDescription();
  CountingDelegate delegate;
  web::RLTwitterTouchJSONParser parser(bytes, &delegate, "fuzz", 6, 1, QUrl(),
                                       web::RLTwitterTouchJSONParser::kDeliverAllAtOnce);
  if (delegate.reports != 1) std::abort();
  return 0;
}
