#include "web/URLConnection.h"

#include "web/ASIHTTPRequest.h"
#include "web/http/HttpInflater.h"

#include <QString>

namespace web {

namespace {

bool sendsBody(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

// An unanswered challenge from the server itself: its reply is still the server's answer.
bool isUnansweredServerChallenge(ASIHTTPRequest& request) {
  const auto error = request.error();
  if (!error || error->domain != ASIHTTPRequest::kErrorDomain) return false;
  const bool challengeFailure =
      error->code == ASIHTTPRequest::AuthenticationErrorType ||
      error->code == ASIHTTPRequest::InternalErrorWhileApplyingCredentialsType;
  return challengeFailure && request.responseStatusCode() == 401;
}

bool isInflatedCoding(const HttpHeaderMap& headers) {
  const auto coding = headers.find("Content-Encoding");
  if (coding == headers.end()) return false;
  const QString name = QString::fromStdString(coding->second).trimmed().toLower();
  return name == "gzip" || name == "x-gzip" || name == "deflate";
}

foundation::Error connectionFailure(const std::string& message) {
  return foundation::Error{ASIHTTPRequest::kErrorDomain, ASIHTTPRequest::ConnectionFailureErrorType,
                           message};
}

} // namespace

URLConnection::URLConnection(const NSMutableURLRequest& described, URLConnectionDelegate* delegate,
                             Options options)
    : request_(ASIHTTPRequest::requestWithURL(described.URL())), delegate_(delegate),
      originalURL_(described.URL()) {
  ASIHTTPRequest& request = *request_;
  request.setRequestMethod(described.HTTPMethod());
  for (const auto& [name, value] : described.allHTTPHeaderFields())
    if (!HttpHeaderFields::equalNames(name, "Content-Length"))
      request.addRequestHeader(name, value);
  const std::string& body = described.HTTPBody();
  if (!body.empty()) {
    request.setPostBody(QByteArray::fromStdString(body));
  } else if (sendsBody(described.HTTPMethod())) {
    request.addRequestHeader("Content-Length", "0");
  }
  request.setTimeOutSeconds(described.timeoutInterval());
  request.setUseCookiePersistence(options.handlesCookies);
  // Stored credentials belong to other requests: a challenge is answered by going on without.
  request.setUseSessionPersistence(false);
  request.setShouldPresentCredentialsBeforeChallenge(false);
  // The body reaches the delegate as it came; nothing asks for it compressed.
  request.setAllowCompressedResponse(false);
  request.setDelegate(this);
  request.startAsynchronous();
}

URLConnection::~URLConnection() {
  *alive_ = false;
  cancel();
}

void URLConnection::cancel() {
  delegate_ = nullptr;
  ended_ = true;
  if (!request_) return;
  // The delegate goes first: a cancel reports a failure, and no one is to hear it.
  request_->setDelegate(nullptr);
  request_->cancel();
  request_.reset();
}

void URLConnection::requestReceivedResponseHeaders(ASIHTTPRequest&) {
  // A redirect's own body is not the answer.
  body_.clear();
}

void URLConnection::requestDidReceiveData(ASIHTTPRequest&, const QByteArray& data) {
  if (ended_) return;
  if (body_.size() + data.size() > kMaxBodyBytes) {
    fail(connectionFailure("The response is too large"));
    return;
  }
  body_.append(data);
}

void URLConnection::requestFinished(ASIHTTPRequest& request) {
  if (!ended_) deliverResponse(request);
}

void URLConnection::requestFailed(ASIHTTPRequest& request) {
  if (ended_) return;
  if (isUnansweredServerChallenge(request)) {
    deliverResponse(request);
    return;
  }
  fail(request.error().value_or(foundation::Error{ASIHTTPRequest::kErrorDomain,
                                                  ASIHTTPRequest::ConnectionFailureErrorType,
                                                  "A connection failure occurred"}));
}

void URLConnection::deliverResponse(ASIHTTPRequest& request) {
  const URLResponse response{request.url(), request.responseStatusCode(),
                             request.responseHeaders()};
  QByteArray body = body_;
  // A gzip or deflate coding is undone here, as a server may use one unasked: the delegate
  // reads the document itself.
  if (isInflatedCoding(response.allHeaderFields)) {
    HttpInflater::Result inflated = HttpInflater::inflate(body, kMaxBodyBytes);
    if (inflated.outcome == HttpInflater::Outcome::TooLarge) {
      fail(connectionFailure("The response is too large"));
      return;
    }
    if (inflated.outcome == HttpInflater::Outcome::Corrupt) {
      fail(connectionFailure("The response's compressed body is damaged"));
      return;
    }
    body = std::move(inflated.data);
  }
  ended_ = true;
  // Each call may cancel the connection or destroy it: look before the next one.
  const std::shared_ptr<bool> alive = alive_;
  const auto stillListening = [&] { return *alive && delegate_; };
  if (!stillListening()) return;
  delegate_->connectionDidReceiveResponse(*this, response);
  if (!stillListening()) return;
  if (!body.isEmpty()) delegate_->connectionDidReceiveData(*this, body);
  if (!stillListening()) return;
  URLConnectionDelegate* delegate = delegate_;
  end();
  delegate->connectionDidFinishLoading(*this);
}

void URLConnection::fail(const foundation::Error& error) {
  URLConnectionDelegate* delegate = delegate_;
  end();
  ended_ = true;
  if (delegate) delegate->connectionDidFailWithError(*this, error);
}

void URLConnection::end() {
  if (!request_) return;
  request_->setDelegate(nullptr);
  request_->cancel();
  request_.reset();
}

} // namespace web
