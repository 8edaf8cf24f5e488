#pragma once

#include <functional>
#include <string>

namespace kit {

// The service framework's newsletter calls used by the tips and welcome windows. No
// mailing service is reachable from here, so saving an address reports failure unless a
// handler has been installed.
class EmailSubscription {
public:
  // Accepts one "@" with a non-empty local part and a dotted domain, without spaces.
  static bool validateEmail(const std::string& address);
  // Starts the framework's subscription (its completion is not awaited).
  static void subscribeUserWithEmail(const std::string& address);
  // Answers whether the address was stored, synchronously.
  static bool saveEmailToRemoteDatabase(const std::string& address);

  using SaveHandler = std::function<bool(const std::string& address)>;
  // Replaces the storing of addresses (nullptr restores the default).
  static void setSaveHandler(SaveHandler handler);
  // Whether a subscription service stores the addresses at all.
  static bool isConfigured();
};

// The text without leading and trailing spaces, tabs and line breaks.
std::string trimmedWhitespaceAndNewlines(const std::string& text);

} // namespace kit
