/*
 * Turns one reply body into result objects during construction and reports them to the delegate.
 * The length of the body picks the path: up to 5 bytes go to parseShortReply, longer bodies to the
 * JSON deserializer. Both paths pass their objects to _parsedObject, which fills parsedObjects_,
 * and _parsingDidEnd then sends that list, even when it is empty.
 */
#include "web/RLTwitterTouchJSONParser.h"

#include "web/CJSONDeserializer.h"

#include <string_view>

namespace web {

namespace {

// Replies this short are never JSON documents of their own kind.
constexpr size_t kShortReplyBytes = 5;

} // namespace

std::unique_ptr<RLTwitterTouchJSONParser> RLTwitterTouchJSONParser::parserWithJSON(
    std::span<const uint8_t> json, RLTwitterParserDelegate* delegate, const std::string& identifier,
    int32_t requestType, int32_t responseType, const QUrl& url, uint32_t deliveryOptions) {
  return std::make_unique<RLTwitterTouchJSONParser>(json, delegate, identifier, requestType,
                                                    responseType, url, deliveryOptions);
}

RLTwitterTouchJSONParser::RLTwitterTouchJSONParser(std::span<const uint8_t> json,
                                                   RLTwitterParserDelegate* delegate,
                                                   const std::string& identifier,
                                                   int32_t requestType, int32_t responseType,
                                                   const QUrl& url, uint32_t deliveryOptions)
    : delegate_(delegate), identifier_(identifier), requestType_(requestType),
      responseType_(responseType), URL_(url), json_(json.begin(), json.end()),
      deliveryOptions_(deliveryOptions) {
  // The delegate is called before the constructor returns, so its owner has no pointer to this
  // parser yet; the identifier tells it which reply is meant.
  parse();
  _parsingDidEnd();
}

void RLTwitterTouchJSONParser::parse() {
  if (json_.size() <= kShortReplyBytes) {
    parseShortReply();
    return;
  }
  // A body that is not JSON yields nothing: the reply itself succeeded.
  std::optional<JsonValue> result = CJSONDeserializer::deserializer()->deserialize(json_);
  // The constructor still runs _parsingDidEnd after this return, so the delegate gets an empty
  // list.
  if (!result) return;
  if (const JsonValue::Array* elements = result->asArray()) {
    for (const JsonValue& element : *elements)
      _parsedObject(element);
  } else {
    _parsedObject(std::move(*result));
  }
}

void RLTwitterTouchJSONParser::parseShortReply() {
  const std::string_view text(reinterpret_cast<const char*>(json_.data()), json_.size());
  if (text == "[]") return;
  JsonValue::Dictionary answer;
  // The 4-byte text "true" gives friends = true; "false" (5 bytes) and an empty body both give
  // friends = false.
  if (text == "\"ok\"")
    answer["ok"] = true;
  else
    answer["friends"] = text == "true";
  answer["source_api_request_type"] = int64_t(requestType_);
  _parsedObject(JsonValue(std::move(answer)));
}

void RLTwitterTouchJSONParser::_parsedObject(JsonValue object) {
  // Without the kDeliverAllAtOnce bit the object is dropped and the report carries an empty list.
  if (deliveryOptions_ & kDeliverAllAtOnce) parsedObjects_.push_back(std::move(object));
}

void RLTwitterTouchJSONParser::_parsingDidEnd() {
  if (delegate_) delegate_->parsingSucceededForRequest(identifier_, responseType_, parsedObjects_);
}

} // namespace web
