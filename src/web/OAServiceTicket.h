#pragma once

#include "web/OAMutableURLRequest.h"
#include "web/URLConnection.h"

#include <QByteArray>

#include <memory>
#include <optional>

namespace web {

// What a fetch ended with: its request, the response (none when the connection failed),
// the bytes received and whether the service answered with a status below 400.
class OAServiceTicket {
public:
  OAServiceTicket(std::shared_ptr<const OAMutableURLRequest> request,
                  std::optional<URLResponse> response, QByteArray data, bool didSucceed)
      : request_(std::move(request)), response_(std::move(response)), data_(std::move(data)),
        didSucceed_(didSucceed) {}

  const std::shared_ptr<const OAMutableURLRequest>& request() const { return request_; }
  const std::optional<URLResponse>& response() const { return response_; }
  const QByteArray& data() const { return data_; }
  bool didSucceed() const { return didSucceed_; }

private:
  std::shared_ptr<const OAMutableURLRequest> request_;
  std::optional<URLResponse> response_;
  QByteArray data_;
  bool didSucceed_;
};

} // namespace web
