#pragma once

#include <QByteArray>

namespace web {

class ASIHTTPRequest;

// What a request tells its delegate, always on the main thread. Every callback is
// optional; the request stays alive through each one.
class ASIHTTPRequestDelegate {
public:
  virtual ~ASIHTTPRequestDelegate() = default;

  virtual void requestStarted(ASIHTTPRequest& request) {}
  virtual void requestReceivedResponseHeaders(ASIHTTPRequest& request) {}
  virtual void requestFinished(ASIHTTPRequest& request) {}
  virtual void requestFailed(ASIHTTPRequest& request) {}
  // Implementing this takes the response bytes away from the request: each block comes
  // here and the response data stays empty.
  virtual bool respondsToRequestDidReceiveData() const { return false; }
  virtual void requestDidReceiveData(ASIHTTPRequest& request, const QByteArray& data) {}
};

} // namespace web
