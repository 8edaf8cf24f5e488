/*
 * Opens TIFF files through libtiff and gathers its errors in the handle. Bytes in memory are read
 * through callbacks on data_ and position_, appending goes through callbacks on a
 * BufferedTiffFile, and a new file is left to libtiff's own file access. The handle's address is
 * passed to libtiff as user data, so callbacks and error handler find their state there. Writers
 * should call close() and check its result, since the destructor reports nothing.
 */
#include "platform/imageio/TiffHandle.h"

#include "platform/imageio/BufferedTiffFile.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace imageio {
namespace {

// libtiff's global handlers belong to the whole process, so they are cleared once, however many
// threads open files.
void silenceGlobalHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

} // namespace

// The caller frees the options after opening. They carry `handle`, so errors met during the open
// itself already reach lastError().
TIFFOpenOptions* TiffHandle::makeOptions(TiffHandle* handle) {
  silenceGlobalHandlers();
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, onError, handle);
  TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, handle);
  // A damaged header must not talk libtiff into a huge allocation.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(1) << 31);
  return options;
}

std::unique_ptr<TiffHandle> TiffHandle::openMemory(const foundation::Data& data,
                                                   std::string* error) {
  std::unique_ptr<TiffHandle> handle(new TiffHandle);
  // Only the address is kept: `data` must outlive the handle and stay unchanged.
  handle->data_ = &data;
  TIFFOpenOptions* options = makeOptions(handle.get());
  handle->tiff_ = TIFFClientOpenExt("memory", "r", handle.get(), read, write, seek, closeMemory,
                                    size, map, unmap, options);
  TIFFOpenOptionsFree(options);
  if (!handle->tiff_) {
    if (error) *error = handle->lastError();
    return nullptr;
  }
  return handle;
}

std::unique_ptr<TiffHandle> TiffHandle::createFile(const std::string& path, std::string* error) {
  // Mode "w" empties a file that already exists.
  return openFile(path, "w", error);
}

std::unique_ptr<TiffHandle> TiffHandle::appendFile(const std::string& path, std::string* error) {
  std::unique_ptr<TiffHandle> handle(new TiffHandle);
  // Set before libtiff opens, because opening already reads the header through the file callbacks.
  handle->file_ = BufferedTiffFile::open(path);
  if (!handle->file_) {
    if (error) *error = "the file could not be opened";
    return nullptr;
  }
  TIFFOpenOptions* options = makeOptions(handle.get());
  // mapNothing() declines mapping, so libtiff reads through readFile(). closeMemory() does
  // nothing, which leaves closing file_ to close().
  handle->tiff_ = TIFFClientOpenExt(path.c_str(), "a", handle.get(), readFile, writeFile, seekFile,
                                    closeMemory, fileSize, mapNothing, unmap, options);
  TIFFOpenOptionsFree(options);
  if (!handle->tiff_) {
    if (error) *error = handle->lastError();
    return nullptr;
  }
  return handle;
}

std::unique_ptr<TiffHandle> TiffHandle::openFile(const std::string& path, const char* mode,
                                                 std::string* error) {
  std::unique_ptr<TiffHandle> handle(new TiffHandle);
  TIFFOpenOptions* options = makeOptions(handle.get());
  handle->tiff_ = TIFFOpenExt(path.c_str(), mode, options);
  TIFFOpenOptionsFree(options);
  if (!handle->tiff_) {
    if (error) *error = handle->lastError();
    return nullptr;
  }
  return handle;
}

TiffHandle::~TiffHandle() {
  // Runs before the members are destroyed, so file_ is still there for anything TIFFClose()
  // writes. After close(), tiff_ is null and nothing is closed twice.
  if (tiff_) TIFFClose(tiff_);
}

bool TiffHandle::close() {
  if (!tiff_) return false;
  // TIFFClose() returns no result, so the flush comes first to learn of a failure. file_ is closed
  // last, as TIFFClose() may still write through it.
  bool flushed = TIFFFlush(tiff_) == 1;
  TIFFClose(tiff_);
  tiff_ = nullptr;
  if (file_ && !file_->close()) {
    flushed = false;
    if (error_.empty()) error_ = "the file could not be written";
  }
  // An error captured at any time since opening makes this false, even when the flush went well. A
  // second call gives false as well.
  return flushed && error_.empty();
}

int TiffHandle::onError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* handle = static_cast<TiffHandle*>(user);
  // Later errors are often consequences of the first, so only that one is kept, cut to 511
  // characters. Returning 1 tells libtiff the message is dealt with.
  if (handle->error_.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    handle->error_ = text;
  }
  return 1;
}

tmsize_t TiffHandle::read(thandle_t h, void* buffer, tmsize_t size) {
  auto* handle = static_cast<TiffHandle*>(h);
  // seek() may leave the position past the end; the test then gives 0 instead of letting the
  // unsigned subtraction wrap. With 100 bytes and position 90, a request for 20 returns 10.
  const uint64_t available =
      handle->position_ < handle->data_->size() ? handle->data_->size() - handle->position_ : 0;
  const uint64_t count = std::min<uint64_t>(available, uint64_t(size));
  std::memcpy(buffer, handle->data_->data() + handle->position_, count);
  handle->position_ += count;
  return tmsize_t(count);
}

toff_t TiffHandle::seek(thandle_t h, toff_t offset, int whence) {
  auto* handle = static_cast<TiffHandle*>(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = handle->position_;
  if (whence == SEEK_END) base = handle->data_->size();
  // `offset` is unsigned, so a step back arrives as a huge number and the sum wraps to the right
  // place: from 100, a step of -8 gives 92.
  handle->position_ = base + offset;
  return handle->position_;
}

toff_t TiffHandle::size(thandle_t h) {
  return static_cast<TiffHandle*>(h)->data_->size();
}

// Offers the whole buffer, so libtiff can read it in place. The cast only suits the callback's
// signature; the handle is opened for reading, and unmap() frees nothing.
int TiffHandle::map(thandle_t h, void** base, toff_t* size) {
  auto* handle = static_cast<TiffHandle*>(h);
  *base = const_cast<uint8_t*>(handle->data_->data());
  *size = handle->data_->size();
  return 1;
}

tmsize_t TiffHandle::readFile(thandle_t h, void* buffer, tmsize_t size) {
  return tmsize_t(static_cast<TiffHandle*>(h)->file_->read(buffer, uint64_t(size)));
}

tmsize_t TiffHandle::writeFile(thandle_t h, void* buffer, tmsize_t size) {
  return tmsize_t(static_cast<TiffHandle*>(h)->file_->write(buffer, uint64_t(size)));
}

toff_t TiffHandle::seekFile(thandle_t h, toff_t offset, int whence) {
  // The cast turns a wrapped offset back into a negative one for relative seeks.
  return static_cast<TiffHandle*>(h)->file_->seek(int64_t(offset), whence);
}

toff_t TiffHandle::fileSize(thandle_t h) {
  return static_cast<TiffHandle*>(h)->file_->size();
}

} // namespace imageio
