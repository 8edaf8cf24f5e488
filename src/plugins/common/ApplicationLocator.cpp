/*
 * Finds the application's executable from an environment override or from its desktop entry.
 * applicationPath picks the entry, programOfDesktopEntry takes the command from it, and the
 * helpers unquote that command and search PATH. Each stage reports failure as an empty string.
 */
#include "plugins/common/ApplicationLocator.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace pluginsupport {

namespace {

bool isExecutable(const std::string& path) {
  return !path.empty() && access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream stream(text);
  std::string part;
  // Empty parts are dropped: "/a::/b" gives "/a" and "/b".
  while (std::getline(stream, part, separator))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string onPath(const std::string& program) {
  // A name with a slash is taken as a path and never searched for on PATH.
  if (program.find('/') != std::string::npos) return isExecutable(program) ? program : "";
  const char* path = std::getenv("PATH");
  for (const std::string& folder : split(path ? path : "/usr/local/bin:/usr/bin:/bin", ':'))
    if (isExecutable(folder + "/" + program)) return folder + "/" + program;
  return {};
}

// Quotes are removed and protect spaces: "/opt/My App/run" in double quotes followed by %F gives
// /opt/My App/run. A backslash escapes the next character just inside quotes.
std::string firstWord(const std::string& command) {
  std::string word;
  bool quoted = false;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && quoted && i + 1 < command.size()) {
      word += command[++i];
    } else if (c == ' ' && !quoted) {
      // Leading spaces are skipped because the word is still empty.
      if (!word.empty()) break;
    } else {
      word += c;
    }
  }
  return word;
}

} // namespace

std::string programOfDesktopEntry(const std::string& entryPath) {
  std::ifstream entry(entryPath);
  std::string line;
  bool inMainGroup = false;
  while (std::getline(entry, line)) {
    // Exec lines of other groups, such as extra desktop actions, are ignored.
    if (!line.empty() && line.front() == '[') inMainGroup = line == "[Desktop Entry]";
    if (inMainGroup && line.rfind("Exec=", 0) == 0) return onPath(firstWord(line.substr(5)));
  }
  return {};
}

std::string applicationPath() {
  // An override that is set but not executable gives "" and does not fall back to the desktop
  // entry.
  if (const char* program = std::getenv("LUMISCOPE_APPLICATION"); program && *program)
    return isExecutable(program) ? program : "";
  std::vector<std::string> folders;
  if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home)
    folders.push_back(home);
  else if (const char* user = std::getenv("HOME"); user && *user)
    folders.push_back(std::string(user) + "/.local/share");
  const char* system = std::getenv("XDG_DATA_DIRS");
  for (const std::string& folder :
       split(system && *system ? system : "/usr/local/share:/usr/share", ':'))
    folders.push_back(folder);
  for (const std::string& folder : folders) {
    const std::string entry = folder + "/applications/lumiscope.desktop";
    // The first readable entry decides, even when its program cannot be found, so a user's entry
    // hides the system's.
    if (access(entry.c_str(), R_OK) == 0) return programOfDesktopEntry(entry);
  }
  return {};
}

} // namespace pluginsupport
