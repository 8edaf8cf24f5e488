#pragma once

#include "platform/foundation/MainThread.h"

#include <string>

// What a preset transfer reports. Every operation is optional. Reports that a transfer
// queues on the main thread for a delegate are dropped once the delegate is gone.
class QVCURLHandleDelegate {
public:
  virtual ~QVCURLHandleDelegate() = default;

  virtual void qvCurlHandleUploadSucceededWithCRC32(const std::string& presetCode) {}
  virtual void qvCurlHandleUploadFailedWithErrorString(const std::string& error) {}
  virtual void qvCurlHandleDownloadSucceededWithFileAtPath(const std::string& path) {}
  // `resultCode` is libcurl's; QVCURLHandle tells what it means for a Preset Code.
  virtual void qvCurlHandleDownloadFailedWithErrorString(const std::string& error, int resultCode) {
  }

  const foundation::MainThread::Guard& curlHandleGuard() const { return curlHandleGuard_; }

private:
  foundation::MainThread::Guard curlHandleGuard_;
};
