#pragma once

#include "web/JsonValue.h"
#include "web/RLTwitterParserDelegate.h"

#include <QUrl>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace web {

// Turns the body of one finished Twitter reply into its list of results and reports it to
// the delegate before the constructor returns. Bodies of more than 5 bytes are JSON (an
// array gives one result per element); shorter ones are the service's bare answers
// ("true", "\"ok\"", "[]", nothing), which become one small dictionary.
class RLTwitterTouchJSONParser {
public:
  // Delivery option: every result in one report.
  static constexpr uint32_t kDeliverAllAtOnce = 1;

  static std::unique_ptr<RLTwitterTouchJSONParser>
  parserWithJSON(std::span<const uint8_t> json, RLTwitterParserDelegate* delegate,
                 const std::string& identifier, int32_t requestType, int32_t responseType,
                 const QUrl& url, uint32_t deliveryOptions);

  RLTwitterTouchJSONParser(std::span<const uint8_t> json, RLTwitterParserDelegate* delegate,
                           const std::string& identifier, int32_t requestType, int32_t responseType,
                           const QUrl& url, uint32_t deliveryOptions);

  const std::vector<JsonValue>& parsedObjects() const { return parsedObjects_; }

private:
  void parse();
  void parseShortReply();
  void _parsedObject(JsonValue object);
  void _parsingDidEnd();

  RLTwitterParserDelegate* delegate_; // the engine; not owned
  std::string identifier_;
  int32_t requestType_;
  int32_t responseType_;
  QUrl URL_;
  std::vector<uint8_t> json_;
  std::vector<JsonValue> parsedObjects_;
  uint32_t deliveryOptions_;
};

} // namespace web
