#pragma once

#include "web/NSMutableURLRequest.h"
#include "web/URLConnection.h"

#include <QByteArray>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <string>

namespace web {

// One request of the Twitter client engine, known by a new UUID text. It readies (signs)
// its request, starts at once, and keeps the reply's response and body for the engine.
class RLTwitterHTTPURLConnection : public URLConnection {
public:
  RLTwitterHTTPURLConnection(NSMutableURLRequest& request, URLConnectionDelegate* delegate,
                             int32_t requestType, int32_t responseType, Options options);

  const std::string& identifier() const { return identifier_; }
  int32_t requestType() const { return requestType_; }
  int32_t responseType() const { return responseType_; }
  const QUrl& URL() const { return URL_; }
  const QByteArray& data() const { return data_; }
  void resetDataLength() { data_.clear(); }
  void appendData(const QByteArray& data) { data_.append(data); }
  const std::optional<URLResponse>& response() const { return response_; }
  void setResponse(URLResponse response) { response_ = std::move(response); }

private:
  QByteArray data_;
  int32_t requestType_;
  int32_t responseType_;
  std::string identifier_;
  QUrl URL_;
  std::optional<URLResponse> response_;
};

} // namespace web
