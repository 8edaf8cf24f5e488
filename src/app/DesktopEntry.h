#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace app {

// The "[Desktop Entry]" group of a desktop entry file (how desktops list and start their
// applications): its keys, unlocalised, and the command that opens a file.
class DesktopEntry {
public:
  // Nothing when the file cannot be read or has no "[Desktop Entry]" group.
  static std::optional<DesktopEntry> read(const std::string& path);

  const std::string& path() const { return path_; }
  // The value with the format's escapes (\s, \n, \t, \r, \\) resolved; empty when absent.
  std::string value(const std::string& key) const;
  // A ";"-separated list ("a;b;" gives a and b).
  std::vector<std::string> list(const std::string& key) const;
  bool boolean(const std::string& key) const { return value(key) == "true"; }

  // The program and its arguments that open `file`, from the "Exec" key: the field codes
  // for files and addresses become `file` (added at the end when there is none), the others
  // are dropped. Nothing when "Exec" is missing or malformed.
  std::optional<std::vector<std::string>> commandForFile(const std::string& file) const;

  // A program named in "Exec" or "TryExec": an absolute path, or found in $PATH; empty
  // when it is not there or cannot run.
  static std::string resolveProgram(const std::string& program);

private:
  std::string path_;
  std::map<std::string, std::string> values_;
};

} // namespace app
