#pragma once

#include "platform/foundation/Error.h"
#include "web/ASIHTTPRequest.h"
#include "web/ASIHTTPRequestDelegate.h"

#include <QByteArray>

#include <functional>
#include <string>

namespace sharing {

// Reads a web service's reply for a panel: the body is gathered as it arrives (up to
// kMaxBodyBytes), and a 401 that the HTTP client could not answer still counts as the
// service's answer, so the panel can show what the service said. Every request it is given
// ends in exactly one of the two operations, unless the request is cancelled after its
// delegate was cleared.
class ServiceReplyReader : public web::ASIHTTPRequestDelegate {
public:
  static constexpr qsizetype kMaxBodyBytes = 8 * 1024 * 1024;
  struct Reply {
    int status = 0;
    std::string body;
  };
  using Finished = std::function<void(web::ASIHTTPRequest& request, const Reply& reply)>;
  using Failed = std::function<void(web::ASIHTTPRequest& request, const foundation::Error& error)>;

  ServiceReplyReader(Finished finished, Failed failed)
      : finished_(std::move(finished)), failed_(std::move(failed)) {}

  // Becomes the request's delegate; the body arrives uncompressed.
  void attach(web::ASIHTTPRequest& request);

  static bool isCancellation(const foundation::Error& error);

private:
  void requestReceivedResponseHeaders(web::ASIHTTPRequest& request) override;
  void requestFinished(web::ASIHTTPRequest& request) override;
  void requestFailed(web::ASIHTTPRequest& request) override;
  bool respondsToRequestDidReceiveData() const override { return true; }
  void requestDidReceiveData(web::ASIHTTPRequest& request, const QByteArray& data) override;

  Finished finished_;
  Failed failed_;
  QByteArray body_;
  bool overflowed_ = false;
};

} // namespace sharing
