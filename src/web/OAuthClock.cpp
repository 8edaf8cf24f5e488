/*
 * Supplies the time, nonce and random number for signing; each call first looks in one shared set
 * of test sources and falls back to the real one.
 */
#include "web/OAuthClock.h"

#include "web/StringUUID.h"

#include <QRandomGenerator>

#include <chrono>

namespace web {

namespace {

OAuthClock::Sources& testSources() {
  static OAuthClock::Sources sources;
  return sources;
}

} // namespace

std::string OAuthClock::timestamp() {
  if (testSources().secondsSince1970) return std::to_string(testSources().secondsSince1970());
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

std::string OAuthClock::nonce() {
  if (testSources().nonce) return testSources().nonce();
  return stringWithNewUUID();
}

uint32_t OAuthClock::randomInteger() {
  // The mask keeps a test source within the real range: 0xFFFFFFFF becomes 0x7FFFFFFF, the highest
  // value the exclusive bound below allows.
  if (testSources().randomInteger) return testSources().randomInteger() & 0x7FFFFFFF;
  return QRandomGenerator::global()->bounded(0x80000000u);
}

void OAuthClock::setForTesting(Sources sources) {
  testSources() = std::move(sources);
}

} // namespace web
