#pragma once

#include <string>
#include <vector>

namespace quorvel {

// The plug-in's private folder (0700, unique) for the files it hands to the application:
// made on first use in the user's runtime folder (or /tmp), removed with whatever is left
// in it when the plug-in is unloaded. Nothing is ever written to a predictable name in a
// shared folder.
class HandOffFolder {
public:
  // Empty when the folder cannot be made.
  static std::string path();
  // A new path in the folder: "<stem>-<counter><suffix>", never reused in this process.
  static std::string newFilePath(const std::string& stem, const std::string& suffix);
};

// Whole-file helpers for the hand-off. Files are created 0600.
bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes);
// Writes through a temporary file in the same folder and renames it over `path`.
bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);
std::string newUuidString();

} // namespace quorvel
