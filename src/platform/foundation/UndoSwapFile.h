#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace foundation {

// Where the undo history keeps what it holds out of working memory: one file of this user's
// own (0600, in a 0700 folder of the cache), unlinked as soon as it is open, so that nothing
// is left behind however the process ends. Pieces are written once, read back any number of
// times and released; released space goes back to the file system on the file's own
// thread. Reads, writes and releases may come from any thread.
class UndoSwapFile {
public:
  struct Piece {
    uint64_t offset = 0;
    size_t size = 0;
  };

  // The process's file, opened on first use under $XDG_CACHE_HOME/lumiscope/undo (or
  // ~/.cache); null when it cannot be made, and then callers keep their data in memory.
  static UndoSwapFile* shared();
  // A file of its own in `folder`, made private (0700) when missing; null on failure.
  static std::unique_ptr<UndoSwapFile> openIn(const std::filesystem::path& folder);

  ~UndoSwapFile();
  UndoSwapFile(const UndoSwapFile&) = delete;
  UndoSwapFile& operator=(const UndoSwapFile&) = delete;

  // Null when the disk refuses the bytes (full, quota): the caller keeps them.
  std::optional<Piece> write(const uint8_t* data, size_t size);
  bool read(const Piece& piece, uint8_t* out) const;
  // The piece mapped into memory (copy on write): no copy is made, and pages still in the
  // page cache cost no read. Null on failure; give it back with unmap(), and release the
  // piece only once it is unmapped.
  uint8_t* map(const Piece& piece) const;
  static void unmap(uint8_t* mapped, const Piece& piece);
  // Returns at once: giving the space back waits for writes in flight to the file.
  void release(const Piece& piece);

  // Runs `task` on the file's own thread, after every task posted before it: writing the
  // history out never holds up the interface.
  void post(std::function<void()> task);
  // Returns once every task posted so far has run.
  void waitUntilIdle();

private:
  explicit UndoSwapFile(int fd);
  void serve(std::stop_token stop);
  void punchHole(const Piece& piece);

  int fd_;
  std::mutex mutex_;
  uint64_t end_ = 0;
  std::condition_variable_any wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> tasks_;
  bool busy_ = false;
  std::jthread writer_;
};

} // namespace foundation
