#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Localization.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace foundation {

// The application's resources and identity. The resource folder is the one set with
// setResourceDirectoryForTesting, else env LUMI_RESOURCE_DIR, else the first of
// `<executable dir>/../resources`, `<executable dir>/resources` and
// `<executable dir>/../../resources` that exists (the first when none does). String
// tables live in its "strings" subfolder. Thread-safe.
class Bundle {
public:
  static Bundle& mainBundle();

  std::string resourcePath() const;
  // An empty path restores the default lookup.
  void setResourceDirectoryForTesting(const std::string& path);

  // `name` + "." + `type` inside the resource folder, when such a file exists. An
  // empty type looks for `name` as given. Absolute names and names with a ".."
  // component find nothing.
  std::optional<std::string> pathForResource(const std::string& name,
                                             const std::string& type) const;
  std::optional<std::string> pathForResource(const std::string& nameWithExtension) const;

  std::string name() const { return "Lumiscope Pro"; }
  std::string shortVersion() const { return "1.0"; }
  std::string executableName() const { return "Lumiscope Pro"; }
  // "CFBundleName", "CFBundleShortVersionString", "CFBundleExecutable".
  std::optional<std::string> objectForInfoDictionaryKey(const std::string& key) const;

  // `value` when non-empty and the key has no translation, else the key; an empty
  // table means "Localizable".
  std::string localizedStringForKey(const std::string& key, const std::string& value = "",
                                    const std::string& table = "") const;
  std::shared_ptr<const Localization> localization() const;

  // `$XDG_DATA_HOME/lumiscope` (fallback ~/.local/share/lumiscope), created when
  // missing. Nothing, with an error in domain "DirectoryLocationDomain", when the
  // folder cannot be found (code 0) or made (code 1: a file is in the way; code 2:
  // creating it failed).
  std::optional<std::string> applicationSupportDirectory(Error* error = nullptr) const;

private:
  Bundle() = default;
  std::string resolvedResourcePathLocked() const;

  mutable std::mutex mutex_;
  std::string overrideDirectory_;
  mutable std::string resourceDirectory_;
  mutable std::shared_ptr<const Localization> localization_;
};

} // namespace foundation
