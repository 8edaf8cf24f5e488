/*
 * Finds desktop entries in the XDG applications folders, starts their programs on a file, and
 * hands web addresses to the desktop. Lookups walk one folder list in order, the user's folder
 * ahead of the system ones, so an earlier entry wins over a later one of the same name. The
 * replaceable handlers are a single process-wide set, held without a lock. Opening and the
 * installed check ask them first, while desktopEntryPath and imageApplications go straight to the
 * folders.
 */
#include "app/QVWorkspace.h"

#include "app/DesktopEntry.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

namespace app {
namespace {

constexpr const char* kOwnDesktopEntry = "lumiscope";
constexpr const char* kOwnProgram = "lumiscope";

// A function-local static is built on first use, so it does not depend on the order in which other
// globals are initialized.
QVWorkspace::Handlers& handlers() {
  static QVWorkspace::Handlers installed;
  return installed;
}

std::vector<std::filesystem::path> applicationFolders() {
  std::vector<std::filesystem::path> folders;
  const char* home = std::getenv("HOME");
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // An empty variable counts as unset. With XDG_DATA_HOME unset and HOME=/home/u the first folder
  // is /home/u/.local/share/applications; with neither set, the list starts at the system folders.
  if (dataHome && *dataHome)
    folders.emplace_back(dataHome);
  else if (home && *home)
    folders.push_back(std::filesystem::path(home) / ".local/share");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::istringstream dirs(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty()) folders.emplace_back(dir);
  for (auto& folder : folders)
    folder /= "applications";
  return folders;
}

// Identifiers are file names here: anything that could leave the folder is refused.
bool isPlainIdentifier(const std::string& applicationID) {
  return !applicationID.empty() && applicationID.find('/') == std::string::npos &&
         applicationID.front() != '.';
}

bool contains(const std::vector<std::string>& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

std::optional<QVWorkspace::ImageApplication> imageApplicationFrom(const std::string& path,
                                                                  const std::string& identifier) {
  const std::optional<DesktopEntry> entry = DesktopEntry::read(path);
  if (!entry || entry->value("Type") != "Application" || entry->boolean("NoDisplay") ||
      entry->boolean("Hidden") || entry->value("Name").empty())
    return std::nullopt;
  const std::vector<std::string> categories = entry->list("Categories");
  // An entry in both RasterGraphics and Photography counts as an editor: it must open image/tiff
  // and comes out with photoManager false. With Photography alone it needs image/jpeg.
  const bool editor = contains(categories, "RasterGraphics") || contains(categories, "2DGraphics");
  const bool manager = contains(categories, "Photography");
  if (!contains(categories, "Graphics") || contains(categories, "Viewer") || !(editor || manager))
    return std::nullopt;
  const std::vector<std::string> types = entry->list("MimeType");
  if (!contains(types, editor ? "image/tiff" : "image/jpeg")) return std::nullopt;
  // TryExec is optional: only one that is given and resolves to no program rules the entry out.
  if (!entry->value("TryExec").empty() &&
      DesktopEntry::resolveProgram(entry->value("TryExec")).empty())
    return std::nullopt;
  // The empty path is a probe: the command is built to learn its program and is not run here.
  const auto command = entry->commandForFile("");
  if (!command || DesktopEntry::resolveProgram(command->front()).empty()) return std::nullopt;
  // Handing the photo to ourselves would only open it again.
  if (identifier == kOwnDesktopEntry ||
      std::filesystem::path(command->front()).filename() == kOwnProgram)
    return std::nullopt;
  return QVWorkspace::ImageApplication{identifier, entry->value("Name"), !editor};
}

} // namespace

std::string QVWorkspace::desktopEntryPath(const std::string& applicationID) {
  if (!isPlainIdentifier(applicationID)) return {};
  std::error_code ec;
  for (const auto& folder : applicationFolders()) {
    auto entry = folder / (applicationID + ".desktop");
    // With the error_code overload a folder that is missing or unreadable counts as having no
    // entry instead of throwing.
    if (std::filesystem::is_regular_file(entry, ec)) return entry.string();
  }
  return {};
}

bool QVWorkspace::isApplicationInstalled(const std::string& applicationID) {
  if (handlers().isApplicationInstalled) return handlers().isApplicationInstalled(applicationID);
  return !desktopEntryPath(applicationID).empty();
}

bool QVWorkspace::openFile(const std::string& path, const std::string& applicationID) {
  if (handlers().openFile) return handlers().openFile(path, applicationID);
  const std::optional<DesktopEntry> entry = DesktopEntry::read(desktopEntryPath(applicationID));
  if (!entry) return false;
  const std::optional<std::vector<std::string>> command = entry->commandForFile(path);
  if (!command) return false;
  const std::string program = DesktopEntry::resolveProgram(command->front());
  if (program.empty()) return false;
  // An argument list, never a shell line: nothing in a name is interpreted.
  QStringList arguments;
  // Element 0 is the program, resolved above; startDetached takes only what follows it as
  // arguments.
  for (size_t i = 1; i < command->size(); ++i)
    arguments << QString::fromStdString((*command)[i]);
  return QProcess::startDetached(QString::fromStdString(program), arguments);
}

std::vector<QVWorkspace::ImageApplication> QVWorkspace::imageApplications() {
  std::vector<ImageApplication> found;
  std::set<std::string> seen;
  for (const auto& folder : applicationFolders()) {
    std::error_code ec;
    std::vector<std::filesystem::path> entries;
    for (const auto& item : std::filesystem::directory_iterator(folder, ec))
      if (item.path().extension() == ".desktop") entries.push_back(item.path());
    // Directory iteration has no specified order; sorting makes the order in which entries are
    // examined repeatable.
    std::sort(entries.begin(), entries.end());
    for (const auto& path : entries) {
      const std::string identifier = path.stem().string();
      // The first folder that has an entry decides, even when it hides it.
      if (!seen.insert(identifier).second) continue;
      if (auto application = imageApplicationFrom(path.string(), identifier))
        found.push_back(std::move(*application));
    }
  }
  // Names compare byte by byte, so capitals come before lowercase letters: "Zebra" sorts ahead of
  // "apple".
  std::sort(found.begin(), found.end(),
            [](const ImageApplication& a, const ImageApplication& b) { return a.name < b.name; });
  return found;
}

bool QVWorkspace::openURL(const std::string& url) {
  if (handlers().openURL) return handlers().openURL(url);
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void QVWorkspace::setHandlers(Handlers replacement) {
  // The whole set is replaced, so a handler installed earlier and left out now is dropped.
  handlers() = std::move(replacement);
}

} // namespace app
