#pragma once

#include "platform/foundation/Error.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

using StringsTable = std::map<std::string, std::string>;

// String tables read from `<directory>/<table>.strings` in the classic
// `"key" = "value";` form (comments, escapes, UTF-8 or UTF-16 with a byte-order
// mark). Tables load on first use and are cached. Thread-safe.
class Localization {
public:
  explicit Localization(std::string stringsDirectory);

  const std::string& directory() const { return directory_; }

  // The translation, or the key itself when the table or the key is missing.
  std::string localizedString(const std::string& key,
                              const std::string& table = "Localizable") const;
  // The translation, or nothing.
  std::optional<std::string> lookup(const std::string& key, const std::string& table) const;

  // Parses the text of a strings file; nothing (with an error) when it is malformed.
  static std::optional<StringsTable> parse(std::string_view text, Error* error = nullptr);

private:
  const StringsTable* tableLocked(const std::string& table) const;

  std::string directory_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::optional<StringsTable>> tables_;
};

} // namespace foundation
