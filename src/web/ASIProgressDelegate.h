#pragma once

#include <cstdint>

namespace web {

class ASIHTTPRequest;

// Receives upload or download progress on the main thread. Amounts are bytes; the
// indicator value is a fraction of its maximum.
class ASIProgressDelegate {
public:
  virtual ~ASIProgressDelegate() = default;

  virtual void requestDidSendBytes(ASIHTTPRequest& request, int64_t bytes) {}
  virtual void requestDidReceiveBytes(ASIHTTPRequest& request, int64_t bytes) {}
  virtual void requestIncrementUploadSizeBy(ASIHTTPRequest& request, int64_t bytes) {}
  virtual void requestIncrementDownloadSizeBy(ASIHTTPRequest& request, int64_t bytes) {}
  virtual void setMaxValue(double value) {}
  virtual void setDoubleValue(double value) {}
};

} // namespace web
