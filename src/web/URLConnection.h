#pragma once

#include "platform/foundation/Error.h"
#include "web/ASIHTTPRequestDelegate.h"
#include "web/NSMutableURLRequest.h"
#include "web/http/HttpHeaderFields.h"

#include <QByteArray>
#include <QUrl>

#include <memory>

namespace web {

class ASIHTTPRequest;
class URLConnection;

// The response a connection answered with: the final one, after redirects.
struct URLResponse {
  QUrl URL;
  int statusCode = 0;
  HttpHeaderMap allHeaderFields;
};

// What a connection tells its delegate, on the main thread. A connection ends with exactly
// one of connectionDidFinishLoading (any HTTP status) or connectionDidFailWithError.
class URLConnectionDelegate {
public:
  virtual ~URLConnectionDelegate() = default;
  virtual void connectionDidReceiveResponse(URLConnection& connection,
                                            const URLResponse& response) {}
  virtual void connectionDidReceiveData(URLConnection& connection, const QByteArray& data) {}
  virtual void connectionDidFailWithError(URLConnection& connection,
                                          const foundation::Error& error) {}
  virtual void connectionDidFinishLoading(URLConnection& connection) {}
};

// Sends one described request through the HTTP client and reports its outcome as a
// response, its body and an end. A server's 401 is a response like any other: the
// connection answers a challenge by going on without credentials. Bodies beyond kMaxBodyBytes
// fail the connection. Destroying or cancelling the connection silences it at once.
class URLConnection : private ASIHTTPRequestDelegate {
public:
  static constexpr qsizetype kMaxBodyBytes = 16 * 1024 * 1024;
  struct Options {
    bool handlesCookies = true; // send and store the shared cookies
  };

  // Starts at once. `delegate` is not owned; it must outlive the connection or be cleared.
  URLConnection(const NSMutableURLRequest& request, URLConnectionDelegate* delegate,
                Options options);
  URLConnection(const NSMutableURLRequest& request, URLConnectionDelegate* delegate)
      : URLConnection(request, delegate, Options{}) {}
  ~URLConnection() override;
  URLConnection(const URLConnection&) = delete;
  URLConnection& operator=(const URLConnection&) = delete;

  // No delegate operation is sent afterwards.
  void cancel();
  void setDelegate(URLConnectionDelegate* delegate) { delegate_ = delegate; }
  const QUrl& originalURL() const { return originalURL_; }
  bool isFinished() const { return ended_; }

private:
  void requestReceivedResponseHeaders(ASIHTTPRequest& request) override;
  void requestFinished(ASIHTTPRequest& request) override;
  void requestFailed(ASIHTTPRequest& request) override;
  bool respondsToRequestDidReceiveData() const override { return true; }
  void requestDidReceiveData(ASIHTTPRequest& request, const QByteArray& data) override;

  void deliverResponse(ASIHTTPRequest& request);
  void fail(const foundation::Error& error);
  void end();

  std::shared_ptr<ASIHTTPRequest> request_;
  URLConnectionDelegate* delegate_;
  QUrl originalURL_;
  QByteArray body_;
  bool ended_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace web
