/*
 * Parks byte blocks in an unlinked temporary file and hands back an offset and size as the handle
 * for reading, mapping or freeing them. Writers reserve a range at the growing end under the mutex
 * and then do their I/O without it, since ranges do not overlap. One background thread runs queued
 * tasks in order, among them the hole punching that frees a released range. The mutex guards the
 * end offset, the queue and the busy flag. Offsets are not reused, so the file's length grows even
 * while its occupied blocks shrink.
 */
#include "platform/foundation/UndoSwapFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation {
namespace fs = std::filesystem;

namespace {

// Pieces start on page boundaries so that a released one hands back whole blocks.
constexpr uint64_t kAlignment = 4096;

fs::path cacheFolder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
    return fs::path(cache) / "lumiscope" / "undo";
  if (const char* home = std::getenv("HOME"); home && *home)
    return fs::path(home) / ".cache" / "lumiscope" / "undo";
  return {};
}

// A planted link or another user's folder is refused rather than used.
bool isPrivateFolder(const fs::path& folder) {
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return false;
  return (info.st_mode & 077) == 0 || chmod(folder.c_str(), 0700) == 0;
}

// Failure to create the parents is ignored because mkdir then fails too. A folder that already
// exists is accepted only after the ownership and mode check.
bool makePrivateFolder(const fs::path& folder) {
  std::error_code ignored;
  fs::create_directories(folder.parent_path(), ignored);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return isPrivateFolder(folder);
}

int openAnonymousFile(const fs::path& folder) {
  std::string name = (folder / "history-XXXXXX").string();
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  // mkostemp has replaced the X's in name, so this removes the real entry; the open descriptor
  // keeps the data alive until it is closed.
  unlink(name.c_str());
  fchmod(fd, 0600);
  return fd;
}

} // namespace

UndoSwapFile* UndoSwapFile::shared() {
  // Never destroyed: tasks of histories that outlive static destruction still find it, and
  // the file went from the folder when it was opened.
  static UndoSwapFile* file = [] {
    auto opened = openIn(cacheFolder());
    if (!opened)
      std::fprintf(stderr, "lumiscope: no undo swap file: the history stays in memory\n");
    return opened.release();
  }();
  return file;
}

std::unique_ptr<UndoSwapFile> UndoSwapFile::openIn(const fs::path& folder) {
  if (folder.empty() || !makePrivateFolder(folder)) return nullptr;
  const int fd = openAnonymousFile(folder);
  if (fd < 0) return nullptr;
  return std::unique_ptr<UndoSwapFile>(new UndoSwapFile(fd));
}

UndoSwapFile::UndoSwapFile(int fd)
    : fd_(fd), writer_([this](std::stop_token stop) { serve(stop); }) {}

UndoSwapFile::~UndoSwapFile() {
  // Tasks use fd_, so the queue drains and the thread ends before the descriptor is closed.
  waitUntilIdle();
  writer_.request_stop();
  writer_.join();
  close(fd_);
}

std::optional<UndoSwapFile::Piece> UndoSwapFile::write(const uint8_t* data, size_t size) {
  Piece piece{0, size};
  {
    std::lock_guard lock(mutex_);
    piece.offset = end_;
    // Rounds up to whole pages: 5000 bytes take 8192, and an empty piece takes none.
    end_ += (uint64_t(size) + kAlignment - 1) / kAlignment * kAlignment;
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd_, data + done, size - done, off_t(piece.offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      punchHole(piece);
      return std::nullopt;
    }
    done += size_t(n);
  }
  return piece;
}

bool UndoSwapFile::read(const Piece& piece, uint8_t* out) const {
  size_t done = 0;
  while (done < piece.size) {
    const ssize_t n = pread(fd_, out + done, piece.size - done, off_t(piece.offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before the piece did; out may then be partly filled.
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

uint8_t* UndoSwapFile::map(const Piece& piece) const {
  // mmap rejects a length of zero, so an empty piece gives null just as a failure does.
  if (piece.size == 0) return nullptr;
  // Faulted in read-only at once (cheap while the pages are cached), writable afterwards:
  // a write copies only the page it touches.
  void* mapped =
      mmap(nullptr, piece.size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_, off_t(piece.offset));
  if (mapped == MAP_FAILED) return nullptr;
  if (mprotect(mapped, piece.size, PROT_READ | PROT_WRITE) != 0) {
    munmap(mapped, piece.size);
    return nullptr;
  }
  return static_cast<uint8_t*>(mapped);
}

void UndoSwapFile::unmap(uint8_t* mapped, const Piece& piece) {
  if (mapped) munmap(mapped, piece.size);
}

void UndoSwapFile::release(const Piece& piece) {
  post([this, piece] { punchHole(piece); });
}

void UndoSwapFile::punchHole(const Piece& piece) {
  const uint64_t length = (uint64_t(piece.size) + kAlignment - 1) / kAlignment * kAlignment;
  if (length > 0)
    fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(piece.offset), off_t(length));
}

void UndoSwapFile::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void UndoSwapFile::waitUntilIdle() {
  std::unique_lock lock(mutex_);
  // busy_ covers the task already taken off the queue. Calling this from a task would never
  // return, as busy_ stays true until that task ends.
  idle_.wait(lock, [this] { return tasks_.empty() && !busy_; });
}

void UndoSwapFile::serve(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (wake_.wait(lock, stop, [this] { return !tasks_.empty(); })) {
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    busy_ = true;
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "lumiscope: writing the undo history out failed: %s\n", e.what());
    }
    // Destroys what the task captured while the mutex is free, so a destructor that calls post()
    // cannot deadlock.
    task = nullptr;
    lock.lock();
    busy_ = false;
    if (tasks_.empty()) idle_.notify_all();
  }
}

} // namespace foundation
