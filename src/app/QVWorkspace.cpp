#include "app/QVWorkspace.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

namespace app {
namespace {

QVWorkspace::Handlers& handlers() {
  static QVWorkspace::Handlers installed;
  return installed;
}

std::vector<std::filesystem::path> applicationFolders() {
  std::vector<std::filesystem::path> folders;
  const char* home = std::getenv("HOME");
  const char* dataHome = std::getenv("XDG_DATA_HOME");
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

} // namespace

std::string QVWorkspace::desktopEntryPath(const std::string& applicationID) {
  if (!isPlainIdentifier(applicationID)) return {};
  std::error_code ec;
  for (const auto& folder : applicationFolders()) {
    auto entry = folder / (applicationID + ".desktop");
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
  std::string entry = desktopEntryPath(applicationID);
  if (entry.empty()) return false;
  return QProcess::startDetached(
      "gio", {"launch", QString::fromStdString(entry), QString::fromStdString(path)});
}

bool QVWorkspace::openURL(const std::string& url) {
  if (handlers().openURL) return handlers().openURL(url);
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void QVWorkspace::setHandlers(Handlers replacement) {
  handlers() = std::move(replacement);
}

} // namespace app
