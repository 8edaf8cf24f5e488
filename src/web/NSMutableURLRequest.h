#pragma once

#include "web/OARequestParameter.h"

#include <QUrl>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace web {

// A description of one HTTP request (address, method, header fields, body, cache policy,
// time-out) that signing reads and changes before the HTTP client sends it.
class NSMutableURLRequest {
public:
  enum class CachePolicy { UseProtocolCachePolicy, ReloadIgnoringLocalCacheData };

  explicit NSMutableURLRequest(QUrl url = {}) : URL_(std::move(url)) {}
  virtual ~NSMutableURLRequest() = default;

  // Readies the request just before it is sent; a plain request has nothing to do, a
  // signing one signs itself here.
  virtual void prepare() {}

  const QUrl& URL() const { return URL_; }
  void setURL(QUrl url) { URL_ = std::move(url); }
  const std::string& HTTPMethod() const { return HTTPMethod_; }
  void setHTTPMethod(std::string method) { HTTPMethod_ = std::move(method); }
  const std::string& HTTPBody() const { return HTTPBody_; }
  void setHTTPBody(std::string body) { HTTPBody_ = std::move(body); }
  CachePolicy cachePolicy() const { return cachePolicy_; }
  void setCachePolicy(CachePolicy policy) { cachePolicy_ = policy; }
  double timeoutInterval() const { return timeoutInterval_; }
  void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }

  // Header names compare without regard to case. A name or value holding CR, LF or NUL is
  // refused (false): it could smuggle a header of its own.
  std::optional<std::string> valueForHTTPHeaderField(const std::string& name) const;
  bool setValue(const std::string& value, const std::string& headerField);
  const std::vector<std::pair<std::string, std::string>>& allHTTPHeaderFields() const {
    return headers_;
  }

  // The form parameters: the query for GET and DELETE, else the body (none when the body is
  // not ASCII or the request is multipart). Items keep their order.
  std::optional<std::vector<OARequestParameter>> parameters() const;
  // Writes the parameters into the query (GET, DELETE) or as a url-encoded body; set the
  // method first.
  void setParameters(const std::vector<OARequestParameter>& parameters);
  // The body as ASCII (other characters become "?") with its "Content-Length".
  void setHTTPBodyWithString(std::string_view text);
  bool isMultipart() const;

private:
  bool carriesFormInQuery() const;

  QUrl URL_;
  std::string HTTPMethod_ = "GET";
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string HTTPBody_;
  CachePolicy cachePolicy_ = CachePolicy::UseProtocolCachePolicy;
  double timeoutInterval_ = 60.0;
};

} // namespace web
