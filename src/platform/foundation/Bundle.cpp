/*
 * Finds the application's resource files, translated strings and per-user data folder. Each lookup
 * works out the current resource folder first, so a change of override or environment takes effect
 * at the next call. The mutex guards the override, the cached default folder and the cached string
 * tables; it is not recursive, so code that holds it must use the "Locked" helper.
 */
#include "platform/foundation/Bundle.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace foundation {

namespace {

constexpr const char* kDirectoryErrorDomain = "DirectoryLocationDomain";

fs::path executableDirectory() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path(ec) : exe.parent_path();
}

// Candidates are tried in order and the first existing folder wins. With the program in
// /opt/app/bin, the first one canonicalizes to /opt/app/resources. When none exists that first
// path is still returned, so callers get a usable string and later file lookups simply find
// nothing.
std::string defaultResourceDirectory() {
  const fs::path exeDir = executableDirectory();
  // Installed programs sit beside or one folder below resources/, or in bin/ beside
  // share/lumiscope/resources; the build tree's tools and tests sit one or two folders below.
  const fs::path candidates[] = {exeDir / ".." / "resources", exeDir / "resources",
                                 exeDir / ".." / ".." / "resources",
                                 exeDir / ".." / "share" / "lumiscope" / "resources"};
  std::error_code ec;
  for (const auto& candidate : candidates)
    if (fs::is_directory(candidate, ec)) return fs::weakly_canonical(candidate, ec).string();
  return fs::weakly_canonical(candidates[0], ec).string();
}

// Compares whole path components: "a..b" passes, while "x/../y" is refused even though it would
// stay inside the folder.
bool climbsOut(const std::string& name) {
  const fs::path p(name);
  if (name.empty() || p.is_absolute()) return true;
  for (const auto& part : p)
    if (part == "..") return true;
  return false;
}

// Relative values are ignored, so the data folder never depends on the working directory.
std::optional<std::string> dataHome() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::string(home) + "/.local/share";
  return std::nullopt;
}

} // namespace

Bundle& Bundle::mainBundle() {
  static Bundle* bundle = new Bundle; // never destroyed: used from static destructors
  return *bundle;
}

// The caller must hold mutex_. Only the default folder is cached; the override and the environment
// are read again on each call.
std::string Bundle::resolvedResourcePathLocked() const {
  if (!overrideDirectory_.empty()) return overrideDirectory_;
  if (const char* env = std::getenv("LUMI_RESOURCE_DIR"); env && env[0] != '\0') return env;
  if (resourceDirectory_.empty()) resourceDirectory_ = defaultResourceDirectory();
  return resourceDirectory_;
}

std::string Bundle::resourcePath() const {
  std::lock_guard lock(mutex_);
  return resolvedResourcePathLocked();
}

void Bundle::setResourceDirectoryForTesting(const std::string& path) {
  std::lock_guard lock(mutex_);
  overrideDirectory_ = path;
}

std::optional<std::string> Bundle::pathForResource(const std::string& name,
                                                   const std::string& type) const {
  std::string fileName = name;
  if (!type.empty()) fileName += (type.front() == '.' ? "" : ".") + type;
  // Tested after joining, so a ".." or a slash in `type` is caught too. An absolute name must not
  // reach the `/` below, which would then discard the resource folder.
  if (climbsOut(fileName)) return std::nullopt;
  const fs::path path = fs::path(resourcePath()) / fileName;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return path.string();
}

std::optional<std::string> Bundle::pathForResource(const std::string& nameWithExtension) const {
  return pathForResource(nameWithExtension, "");
}

std::optional<std::string> Bundle::objectForInfoDictionaryKey(const std::string& key) const {
  if (key == "CFBundleName") return name();
  if (key == "CFBundleShortVersionString") return shortVersion();
  if (key == "CFBundleExecutable") return executableName();
  return std::nullopt;
}

std::shared_ptr<const Localization> Bundle::localization() const {
  std::lock_guard lock(mutex_);
  const std::string directory = resolvedResourcePathLocked() + "/strings";
  // A changed resource folder gets a new object instead of altering the old one, so callers still
  // holding the earlier pointer are unaffected.
  if (!localization_ || localization_->directory() != directory)
    localization_ = std::make_shared<const Localization>(directory);
  return localization_;
}

std::string Bundle::localizedStringForKey(const std::string& key, const std::string& value,
                                          const std::string& table) const {
  if (auto text = localization()->lookup(key, table.empty() ? "Localizable" : table)) return *text;
  return value.empty() ? key : value;
}

std::optional<std::string> Bundle::applicationSupportDirectory(Error* error) const {
  auto fail = [&](int code, std::string message) -> std::optional<std::string> {
    if (error) *error = Error{kDirectoryErrorDomain, code, std::move(message)};
    return std::nullopt;
  };
  const auto base = dataHome();
  if (!base)
    return fail(0, localizedStringForKey("No path found for directory in domain.", "", "Errors"));
  const fs::path path = fs::path(*base) / "lumiscope";
  std::error_code ec;
  // One status answers both questions below: a folder is used as it is, anything else in its place
  // is code 1, and only a missing path goes on to be created.
  const fs::file_status status = fs::status(path, ec);
  if (fs::is_directory(status)) return path.string();
  if (fs::exists(status))
    return fail(
        1, localizedStringForKey("File exists at requested directory location.", "", "Errors"));
  fs::create_directories(path, ec);
  // Creation is confirmed by looking again, so a call that reports no error but leaves no folder
  // still fails, with "unknown error" as its reason.
  if (ec || !fs::is_directory(path, ec))
    return fail(2, "Cannot create the folder " + path.string() + ": " +
                       (ec ? ec.message() : std::string("unknown error")));
  return path.string();
}

} // namespace foundation
