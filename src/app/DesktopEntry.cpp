/*
 * Reads a desktop entry into a map of raw strings and interprets them only when asked. read()
 * keeps the main group's keys, value() resolves escapes on each call, and list(), boolean() and
 * commandForFile() build on value(). The command comes back as separate arguments, so a file name
 * with spaces needs no quoting. Looking the program up on disk is a separate step,
 * resolveProgram(), which commandForFile() does not take.
 */
#include "app/DesktopEntry.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace app {
namespace {

// Dropping "\r" as well lets files with CRLF line ends parse alike.
std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string unescaped(const std::string& raw) {
  std::string text;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      text += raw[i];
      continue;
    }
    switch (raw[++i]) {
    case 's':
      text += ' ';
      break;
    case 'n':
      text += '\n';
      break;
    case 't':
      text += '\t';
      break;
    case 'r':
      text += '\r';
      break;
    case '\\':
      text += '\\';
      break;
    default:
      // An unknown escape keeps its backslash, so text meant for a later step, such as \$ in
      // "Exec", survives; a lone backslash at the end is kept too.
      text += '\\', text += raw[i];
    }
  }
  return text;
}

// Splits "Exec" into its arguments: spaces separate, double quotes group, and inside them a
// backslash makes the next of " ` $ \ literal.
std::optional<std::vector<std::string>> splitCommand(const std::string& command) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == ' ' || c == '\t') {
      if (inArgument) arguments.push_back(std::move(current));
      current.clear();
      inArgument = false;
    } else if (c == '"') {
      // Set even before any character is read, so "" yields an empty argument. Quoted and plain
      // parts that touch join up: a"b c"d is the single argument ab cd.
      inArgument = true;
      for (++i;; ++i) {
        if (i >= command.size()) return std::nullopt; // unterminated
        if (command[i] == '"') break;
        if (command[i] == '\\' && i + 1 < command.size()) ++i;
        current += command[i];
      }
    } else {
      inArgument = true;
      current += c;
    }
  }
  if (inArgument) arguments.push_back(std::move(current));
  // A missing "Exec" arrives here as an empty string and ends as no command.
  if (arguments.empty()) return std::nullopt;
  return arguments;
}

bool isFileCode(char code) {
  return code == 'f' || code == 'F' || code == 'u' || code == 'U';
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::read(const std::string& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  DesktopEntry entry;
  entry.path_ = path;
  bool inGroup = false;
  bool found = false;
  // Bounded: an entry is a few kilobytes; anything huge is not one.
  size_t lines = 0;
  // The count is tested after each read, so at most 4999 lines are used and the rest is ignored
  // without an error.
  for (std::string line; std::getline(file, line) && ++lines < 5000;) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Another header switches collecting off, so keys of further groups cannot mix with these;
      // `found` stays true once set.
      inGroup = line == "[Desktop Entry]";
      found = found || inGroup;
      continue;
    }
    const size_t equals = line.find('=');
    if (!inGroup || equals == std::string::npos) continue;
    const std::string key = trimmed(line.substr(0, equals));
    // The first of duplicate keys wins. A localised key such as Name[de] is stored under that
    // whole name and never replaces Name.
    if (!entry.values_.count(key)) entry.values_[key] = trimmed(line.substr(equals + 1));
  }
  if (!found) return std::nullopt;
  return entry;
}

std::string DesktopEntry::value(const std::string& key) const {
  auto found = values_.find(key);
  return found == values_.end() ? std::string() : unescaped(found->second);
}

std::vector<std::string> DesktopEntry::list(const std::string& key) const {
  std::vector<std::string> items;
  std::istringstream text(value(key));
  for (std::string item; std::getline(text, item, ';');)
    if (!trimmed(item).empty()) items.push_back(trimmed(item));
  return items;
}

std::optional<std::vector<std::string>>
DesktopEntry::commandForFile(const std::string& file) const {
  // Two layers of escapes come off in turn: "\\$x" in the file is "\$x" after value() and $x after
  // the split.
  std::optional<std::vector<std::string>> split = splitCommand(value("Exec"));
  if (!split) return std::nullopt;
  std::vector<std::string> command;
  bool fileGiven = false;
  for (const std::string& argument : *split) {
    // A field code standing alone becomes its value or nothing.
    if (argument.size() == 2 && argument[0] == '%') {
      if (isFileCode(argument[1])) {
        // Only the first file code receives the file; later ones vanish, so the program is not
        // given it twice.
        if (!fileGiven) command.push_back(file);
        fileGiven = true;
      } else if (argument[1] == 'c') {
        command.push_back(value("Name"));
      } else if (argument[1] == 'k') {
        command.push_back(path_);
      } else if (argument[1] == '%') {
        command.push_back("%");
      }
      continue;
    }
    std::string expanded;
    for (size_t i = 0; i < argument.size(); ++i) {
      if (argument[i] != '%' || i + 1 == argument.size()) {
        expanded += argument[i];
        continue;
      }
      const char code = argument[++i];
      if (code == '%') expanded += '%';
      // Codes inside a longer argument are replaced in place, --open=%f becoming
      // --open=/tmp/a.jpg; codes other than file codes and %% disappear.
      if (isFileCode(code) && !fileGiven) {
        expanded += file;
        fileGiven = true;
      }
    }
    command.push_back(expanded);
  }
  // Checked before the file is appended, otherwise the file itself could end up as the program.
  if (command.empty() || command.front().empty()) return std::nullopt;
  if (!fileGiven) command.push_back(file);
  return command;
}

std::string DesktopEntry::resolveProgram(const std::string& program) {
  if (program.empty()) return {};
  // A name with a slash is tested as it stands, without a search; a relative one counts from the
  // working directory.
  if (program.find('/') != std::string::npos)
    return access(program.c_str(), X_OK) == 0 ? program : std::string();
  const char* path = std::getenv("PATH");
  // An empty PATH is treated like an unset one, and the first folder with a match wins.
  std::istringstream folders(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

} // namespace app
