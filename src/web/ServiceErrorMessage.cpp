/*
 * Finds the message in a service's JSON error reply and makes it presentable. fromReply parses the
 * body, findMessage tries the known places in order, and fitToShow cleans and shortens the text.
 */
#include "web/ServiceErrorMessage.h"

#include "web/CJSONDeserializer.h"
#include "web/JsonValue.h"

#include <QString>

namespace web {

namespace {

const std::string* textOf(const JsonValue* value) {
  return value ? value->asString() : nullptr;
}

// The result points into `reply`, which must outlive it. A place that is absent or holds no text
// lets the search go on to the next.
const std::string* findMessage(const JsonValue& reply) {
  if (const JsonValue* errors = reply.get("errors"))
    if (const JsonValue* first = errors->at(0))
      if (const std::string* text = textOf(first->get("message"))) return text;
  if (const JsonValue* error = reply.get("error")) {
    if (const std::string* text = textOf(error->get("message"))) return text;
    if (const std::string* text = error->asString()) return text;
  }
  return textOf(reply.get("message"));
}

} // namespace

std::string ServiceErrorMessage::fitToShow(const std::string& text) {
  QString shown = QString::fromUtf8(text);
  for (QChar& c : shown)
    if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) c = u' ';
  // Runs after control characters have become blanks, so that a line break followed by spaces
  // shrinks to one blank.
  shown = shown.simplified();
  if (shown.size() > qsizetype(ServiceErrorMessage::kMaxLength)) {
    qsizetype cut = ServiceErrorMessage::kMaxLength;
    // Keeps a surrogate pair whole: if the 200th unit is the first half of one, the cut falls
    // after 199.
    if (shown.at(cut - 1).isHighSurrogate()) --cut;
    shown = shown.left(cut) + QChar(0x2026);
  }
  return shown.trimmed().toStdString();
}

std::optional<std::string> ServiceErrorMessage::fromReply(std::string_view body) {
  if (body.empty()) return std::nullopt;
  std::optional<JsonValue> reply = CJSONDeserializer::deserializer()->deserialize(
      std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
  if (!reply || !reply->isDictionary()) return std::nullopt;
  const std::string* message = findMessage(*reply);
  if (!message) return std::nullopt;
  std::string shown = fitToShow(*message);
  // A message of nothing but blanks counts as none; later places are not tried.
  if (shown.empty()) return std::nullopt;
  return shown;
}

} // namespace web
