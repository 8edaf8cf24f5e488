/*
 * Serves a request body from one of two sources fixed at construction. With a non-empty path,
 * open() creates a QFile and reads go through it; otherwise reads copy out of the byte array from
 * a running offset. A stream must be opened before it yields data, and closing it is final.
 */
#include "web/ASIInputStream.h"

#include <algorithm>
#include <cstring>

namespace web {

ASIInputStream::ASIInputStream(std::string path, QByteArray data, ASIHTTPRequest* request)
    : path_(std::move(path)), data_(std::move(data)), request_(request) {}

std::shared_ptr<ASIInputStream> ASIInputStream::inputStreamWithFileAtPath(const std::string& path,
                                                                          ASIHTTPRequest* request) {
  return std::shared_ptr<ASIInputStream>(new ASIInputStream(path, {}, request));
}

std::shared_ptr<ASIInputStream> ASIInputStream::inputStreamWithData(const QByteArray& data,
                                                                    ASIHTTPRequest* request) {
  return std::shared_ptr<ASIInputStream>(new ASIInputStream({}, data, request));
}

bool ASIInputStream::open() {
  std::lock_guard lock(mutex_);
  // Closing wins over opening: a cancel that lands before the transport calls open() still keeps
  // the stream shut.
  if (closed_) return false;
  if (open_) return true;
  if (!path_.empty()) {
    file_ = std::make_unique<QFile>(QString::fromStdString(path_));
    if (!file_->open(QIODevice::ReadOnly)) {
      file_.reset();
      return false;
    }
  }
  open_ = true;
  return true;
}

void ASIInputStream::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  open_ = false;
  file_.reset();
}

bool ASIInputStream::isOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

int64_t ASIInputStream::read(char* buffer, int64_t maxLength) {
  std::lock_guard lock(mutex_);
  if (!open_) return -1;
  if (file_) return file_->read(buffer, maxLength);
  // Never more than what is left: with 10 bytes, an offset of 8 and a maxLength of 4, 2 are
  // copied, and the next read returns 0.
  const int64_t count = std::min<int64_t>(maxLength, data_.size() - offset_);
  if (count <= 0) return 0;
  std::memcpy(buffer, data_.constData() + offset_, size_t(count));
  offset_ += count;
  return count;
}

} // namespace web
