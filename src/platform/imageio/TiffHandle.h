#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <string>

#include <tiffio.h>

namespace imageio {

// An open libtiff handle, over bytes in memory or a file being written, whose
// error and warning messages are captured here instead of printed. Closed on
// destruction.
class BufferedTiffFile;

class TiffHandle {
public:
  static std::unique_ptr<TiffHandle> openMemory(const foundation::Data& data, std::string* error);
  static std::unique_ptr<TiffHandle> createFile(const std::string& path, std::string* error);
  // A TIFF file opened to add directories after its last one, written in large pieces.
  static std::unique_ptr<TiffHandle> appendFile(const std::string& path, std::string* error);
  ~TiffHandle();
  TiffHandle(const TiffHandle&) = delete;
  TiffHandle& operator=(const TiffHandle&) = delete;

  TIFF* get() const { return tiff_; }
  // The first error libtiff reported, or "unknown error".
  std::string lastError() const { return error_.empty() ? "unknown error" : error_; }
  // Closes the file, flushing it; false when libtiff reports a failure.
  bool close();

private:
  TiffHandle() = default;
  static TIFFOpenOptions* makeOptions(TiffHandle* handle);
  static std::unique_ptr<TiffHandle> openFile(const std::string& path, const char* mode,
                                              std::string* error);
  static int onError(TIFF*, void* user, const char* module, const char* format, va_list args);
  static int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }
  static tmsize_t read(thandle_t handle, void* buffer, tmsize_t size);
  static tmsize_t write(thandle_t, void*, tmsize_t) { return 0; }
  static toff_t seek(thandle_t handle, toff_t offset, int whence);
  static int closeMemory(thandle_t) { return 0; }
  static tmsize_t readFile(thandle_t handle, void* buffer, tmsize_t size);
  static tmsize_t writeFile(thandle_t handle, void* buffer, tmsize_t size);
  static toff_t seekFile(thandle_t handle, toff_t offset, int whence);
  static toff_t fileSize(thandle_t handle);
  static int mapNothing(thandle_t, void**, toff_t*) { return 0; }
  static toff_t size(thandle_t handle);
  static int map(thandle_t handle, void** base, toff_t* size);
  static void unmap(thandle_t, void*, toff_t) {}

  TIFF* tiff_ = nullptr;
  const foundation::Data* data_ = nullptr;
  std::unique_ptr<BufferedTiffFile> file_;
  uint64_t position_ = 0;
  std::string error_;
};

} // namespace imageio
