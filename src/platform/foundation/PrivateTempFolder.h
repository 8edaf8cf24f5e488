#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace foundation {

// A folder only this user can enter (0700), made once per process under
// $XDG_RUNTIME_DIR/lumiscope (or the user's cache folder when there is no runtime folder),
// for the files the program hands to others: exports, attachments, uploads, hand-offs.
// Nothing here is ever a predictable name in a shared folder, and the folder with what is
// left in it goes away when the process ends normally.
class PrivateTempFolder {
public:
  // The folder, created on first use; empty when it cannot be made (the reason goes to
  // standard error once).
  static std::filesystem::path path();

  // Creates a new, empty file in the folder with mode 0600, never reusing or following an
  // existing name: "<stem>-XXXXXX<suffix>" with a random middle (stem and suffix are
  // cleaned of path separators). Returns an open descriptor (the caller closes it) and the
  // path through `created`; -1 on failure.
  static int createUniqueFile(std::string_view stem, std::string_view suffix,
                              std::filesystem::path* created);

  // As above, but closes the descriptor: for callers that write the file by its name.
  static std::filesystem::path uniqueFilePath(std::string_view stem, std::string_view suffix);

  // Creates a new private subfolder (0700) for a group of files that belong together.
  static std::filesystem::path createUniqueFolder(std::string_view stem);

  // A private folder (0700) beside the per-process ones that outlives the process, for
  // copies other applications open after we may have quit (exports). Checked and made
  // again on every call; empty when it cannot be made. Copies older than a day are
  // removed the first time it is used in a run.
  static std::filesystem::path handOffFolder();

  // Creates an empty file (0600, never following or reusing an existing name) in `folder`
  // named "<stem><extension>", or else the first free "<stem> N<extension>" from N = 2.
  // Returns its path; empty on failure.
  static std::filesystem::path createFileWithFreeName(const std::filesystem::path& folder,
                                                      std::string_view stem,
                                                      std::string_view extension);
};

} // namespace foundation
