#pragma once

#include <string>

namespace pluginsupport {

// Where the application is: the program named in LUMISCOPE_APPLICATION (tests, unusual
// installs), else the program of its desktop entry "lumiscope.desktop" found the way the
// desktop finds it (the user's data folder, then each system data folder). Empty when it is
// not installed.
std::string applicationPath();

// The program of a desktop entry's Exec line: its first word, unquoted, looked up on PATH
// when it is not a path. Empty when the entry has none.
std::string programOfDesktopEntry(const std::string& entryPath);

} // namespace pluginsupport
