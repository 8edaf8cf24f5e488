#pragma once

#include <QByteArray>
#include <QFile>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace web {

class ASIHTTPRequest;

// The stream a request body is read from, over bytes in memory or a file. The transport
// reads it on the network thread; a cancel may close it from another thread, so every
// operation holds the stream's lock.
class ASIInputStream {
public:
  static std::shared_ptr<ASIInputStream> inputStreamWithFileAtPath(const std::string& path,
                                                                   ASIHTTPRequest* request);
  static std::shared_ptr<ASIInputStream> inputStreamWithData(const QByteArray& data,
                                                             ASIHTTPRequest* request);

  bool open();
  void close();
  // The count read, 0 at the end, negative on error (or once closed).
  int64_t read(char* buffer, int64_t maxLength);
  bool isOpen() const;

  ASIHTTPRequest* request() const { return request_; }

private:
  ASIInputStream(std::string path, QByteArray data, ASIHTTPRequest* request);

  mutable std::mutex mutex_;
  std::string path_;
  QByteArray data_;
  std::unique_ptr<QFile> file_;
  int64_t offset_ = 0;
  bool open_ = false;
  bool closed_ = false;
  ASIHTTPRequest* request_; // not owned: the request owns its streams
};

} // namespace web
