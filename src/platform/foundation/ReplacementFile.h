#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace foundation {

// A new version of a file, written under a hidden temporary name beside it and renamed
// over it only when complete, so the file holds either its old contents or the new ones.
//
// - The temporary file is created with O_EXCL (0600 until committed) and locked for as
//   long as this object lives; an abandoned one (its process killed) is unlocked, and the
//   next save into the same folder removes it.
// - The name to replace is never resolved: a symbolic link there is replaced by the new
//   file, and the file the link points to is left alone.
// - A file that is write-protected (no write permission bit, or not writable by us) is
//   refused and left untouched, as is anything that is not a regular file or a link.
class ReplacementFile {
public:
  // Nothing, with `reason` set to a sentence for the user, when `target` cannot be replaced.
  static std::unique_ptr<ReplacementFile> create(const std::string& target, std::string* reason);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  const std::string& target() const { return target_; }
  const std::string& temporaryPath() const { return temporary_; }
  // The temporary file as it was created. Write through this (or through
  // descriptorPath()), never by the temporary name: another user with write access to
  // the folder may put a link in its place.
  int descriptor() const { return fd_; }
  // A name the kernel resolves to this descriptor's file, whatever the folder holds
  // under the temporary name, for libraries that only open files by name.
  std::string descriptorPath() const;
  // Flushes the temporary file to disk, gives it the permissions of the file it replaces
  // (or the usual ones for a new file) and renames it over the target. Refused when the
  // temporary name no longer holds the file that was created.
  bool commit(std::string* reason);

  // Removes the temporary files of interrupted saves in `folder`: ours by name, owned by
  // this user, not locked by a living save, and untouched for at least `minimumAge`.
  // Returns how many were removed.
  static int removeStaleTemporaryFiles(const std::string& folder,
                                       std::chrono::seconds minimumAge = kStaleAge);
  // Whether `name` (a file name, no folder) is one this class gives its temporary files.
  static bool isTemporaryFileName(const std::string& name);

  // Called with the temporary name just after each file is created (tests swap things in).
  using CreatedHook = void (*)(const std::string& temporaryPath);
  static void setCreatedHookForTesting(CreatedHook hook);

  // Younger files may belong to a save that is just starting.
  static constexpr std::chrono::seconds kStaleAge{30};

private:
  ReplacementFile(std::string target, std::string temporary, int fd)
      : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {}

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  bool committed_ = false;
};

} // namespace foundation
