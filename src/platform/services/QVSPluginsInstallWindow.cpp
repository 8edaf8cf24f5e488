/*
 * Finds the built plug-in files near the program and copies them into the user's data folder.
 * installPlugins ties the steps together: it takes the target from userPluginFolder and the
 * sources from builtPlugins, which walks the search folders for each known file name. The offer
 * check is separate and only counts its calls.
 */
#include "platform/services/QVSPluginsInstallWindow.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>

namespace services {

namespace {

namespace fs = std::filesystem;

std::atomic<int> g_checks{0};

// Follows the /proc link to the running program, so the result does not depend on the working
// directory; empty when the link cannot be read.
fs::path executableDirectory() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

std::vector<fs::path> searchFolders() {
  // A non-empty variable replaces the default folders rather than adding to them.
  if (const char* dir = std::getenv("LUMISCOPE_PLUGINS_DIR"); dir && *dir) return {dir};
  fs::path exeDir = executableDirectory();
  if (exeDir.empty()) return {};
  // The order is the priority. For a program in /opt/app/bin these are
  // /opt/app/lib/lumiscope/plug-ins, /opt/app/bin/plugins and /opt/app/plugins.
  return {exeDir / ".." / "lib" / "lumiscope" / "plug-ins", exeDir / "plugins",
          exeDir / ".." / "plugins"};
}

} // namespace

bool QVSPluginsInstallWindow::checkIfNeedsForApplicationWithName(const std::string&,
                                                                 const std::string&,
                                                                 const std::string&, void*) {
  ++g_checks;
  return false;
}

int QVSPluginsInstallWindow::checkCount() {
  return g_checks;
}

const std::vector<std::string>& QVSPluginsInstallWindow::pluginFileNames() {
  static const std::vector<std::string> names{"QuorvelPlugin.so", "QVApertureEditPlugin.so",
                                              "QVLauncherBridge"};
  return names;
}

std::string QVSPluginsInstallWindow::userPluginFolder() {
  fs::path base;
  // A relative XDG_DATA_HOME is ignored and HOME is used instead. With neither usable the answer
  // is empty, which installPlugins reports as an error.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = fs::path(home) / ".local" / "share";
  return base.empty() ? std::string() : (base / "lumiscope" / "plug-ins").string();
}

std::vector<std::string> QVSPluginsInstallWindow::builtPlugins() {
  std::vector<std::string> found;
  std::error_code ec;
  for (const std::string& name : pluginFileNames()) {
    bool located = false;
    for (const fs::path& folder : searchFolders()) {
      // The file directly in the folder comes before those in subfolders, and the first regular
      // file found ends the search for that name, so each name is listed at most once.
      std::vector<fs::path> candidates{folder / name};
      for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_directory(ec)) candidates.push_back(entry.path() / name);
      for (const fs::path& candidate : candidates) {
        if (!fs::is_regular_file(candidate, ec)) continue;
        found.push_back(fs::weakly_canonical(candidate, ec).string());
        located = true;
        break;
      }
      if (located) break;
    }
  }
  return found;
}

QVSPluginsInstallWindow::InstallResult QVSPluginsInstallWindow::installPlugins() {
  InstallResult result;
  result.folder = userPluginFolder();
  std::vector<std::string> built = builtPlugins();
  if (built.empty()) return result;
  std::error_code ec;
  // create_directories also returns false when the folder already exists, so the error code is
  // tested, not the result.
  if (result.folder.empty() || (fs::create_directories(result.folder, ec), ec)) {
    result.error = "cannot create the folder " + result.folder;
    return result;
  }
  for (const std::string& plugin : built) {
    fs::path target = fs::path(result.folder) / fs::path(plugin).filename();
    // Copied under a temporary name in the same folder, then renamed over the target, so a broken
    // copy never replaces a working plug-in.
    fs::path staging = target;
    staging += ".installing";
    if (!fs::copy_file(plugin, staging, fs::copy_options::overwrite_existing, ec) ||
        (fs::rename(staging, target, ec), ec)) {
      fs::remove(staging, ec);
      // The loop goes on with the other plug-ins, so `error` holds the last failure while
      // `installed` may still list files.
      result.error = "cannot copy " + fs::path(plugin).filename().string() + " to " + result.folder;
      continue;
    }
    result.installed.push_back(target.string());
  }
  return result;
}

} // namespace services
