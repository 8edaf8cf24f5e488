// The receiving half of ASIHTTPRequest: response header and body, redirects, stream
// errors with one retry on a fresh connection, and persistent connections.
#include "web/ASIHTTPRequest.h"

#include "web/ASIInputStream.h"
#include "web/http/HttpCookieJar.h"
#include "web/http/HttpInflater.h"
#include "web/http/HttpResponseParser.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace web {

using Lock = std::lock_guard<foundation::RecursiveLock>;

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 become where char is signed.
std::string lowerCase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// Scheme, host and effective port must all match, the first two without regard to case.
// decideRedirect drops the credentials when this is false.
bool sameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme().toLower() == b.scheme().toLower() && a.host().toLower() == b.host().toLower() &&
         HttpRequestMessage::effectivePort(a) == HttpRequestMessage::effectivePort(b);
}

// Reads "name=<integer>" from position `from`; 0 when absent.
int scanInteger(const std::string& text, const std::string& name, size_t& from) {
  const size_t at = text.find(name, from);
  if (at == std::string::npos) return 0;
  // `from` moves past what was read, so the next scan continues there: in "timeout=15, max=100" it
  // stops at the comma after 15. If the name is absent it stays put.
  from = at + name.size();
  int value = 0;
  // The limit is tested before a digit is added, so at most seven digits are taken and the value
  // stays at or below 9999999, well inside an int.
  while (from < text.size() && std::isdigit(static_cast<unsigned char>(text[from])) &&
         value < 1000000)
    value = value * 10 + (text[from++] - '0');
  return value;
}

} // namespace

void ASIHTTPRequest::handleNetworkEvent(HttpReadStream::Event event) {
  // Callbacks run from here may drop the last outside reference. Declared before the lock, this
  // one is released after it, so the mutex is not destroyed while held.
  std::shared_ptr<ASIHTTPRequest> keepAlive = shared_from_this();
  Lock lock(cancelledLock_);
  if (complete_ || cancelled_) return;
  switch (event) {
  case HttpReadStream::Event::EndEncountered:
    handleStreamComplete();
    break;
  case HttpReadStream::Event::ErrorOccurred:
    handleStreamError();
    break;
  case HttpReadStream::Event::HasBytesAvailable:
    handleBytesAvailable();
    break;
  case HttpReadStream::Event::OpenCompleted:
    break;
  }
  // A redirect or a challenge is acted on after the whole response has been handled, not when its
  // header arrives. If handleStreamError has retried, startRequest has cleared downloadComplete_
  // and neither branch runs.
  if (downloadComplete_ && needsRedirect_)
    performRedirect();
  else if (downloadComplete_ && authenticationNeeded_ != NoAuthenticationNeeded && !error_)
    attemptToApplyCredentialsAndResume();
}

void ASIHTTPRequest::handleBytesAvailable() {
  if (!haveResponseHeaders_) {
    readResponseHeaders();
    if (haveResponseHeaders_) {
      noteActivity();
      startDownloadWatch();
    }
  }
  if (!readStream_) return;
  // The block size follows the announced length: 1000000 bytes are read in blocks of 262144,
  // 100000 in blocks of 65536. An unknown length leaves contentLength_ at 0 and gives 16384.
  const int64_t size = contentLength_ > 262144 ? 262144 : contentLength_ > 65536 ? 65536 : 16384;
  QByteArray buffer;
  while (!complete_ && readStream_ && readStream_->hasBytesAvailable()) {
    buffer.resize(qsizetype(size));
    const int64_t n = readStream_->read(buffer.data(), size);
    if (n <= 0) break;
    buffer.truncate(qsizetype(n));
    totalBytesRead_ += uint64_t(n);
    // A trickle of bytes does not count as activity: the time moves on once
    // kLeastBodyBytesPerTimeOut new bytes have come in since the last note.
    if (totalBytesRead_ - bytesReadAtLastActivity_ >= kLeastBodyBytesPerTimeOut) noteActivity();
    if (delegate_ && delegate_->respondsToRequestDidReceiveData()) {
      std::shared_ptr<ASIHTTPRequest> self = shared_from_this();
      // The block is captured by value. QByteArray shares its data until written to, so the next
      // pass detaches and does not overwrite what the main thread has yet to deliver.
      runOnMainThread([self, buffer] {
        ASIHTTPRequestDelegate* target;
        {
          // The delegate is read under the lock but called after its release, so its code does not
          // run with the lock taken here. Blocks that arrive after the request has ended are
          // dropped.
          Lock inner(self->cancelledLock_);
          if (self->ended_) return;
          target = self->delegate_;
        }
        if (target && target->respondsToRequestDidReceiveData())
          target->requestDidReceiveData(*self, buffer);
      });
    } else {
      rawResponseData_.append(buffer);
    }
  }
}

void ASIHTTPRequest::noteActivity() {
  lastActivityTime_ = HttpConnectionPool::now();
  bytesReadAtLastActivity_ = totalBytesRead_;
}

// Can be called again until the head is complete; until then haveResponseHeaders_ stays false and
// the caller tries on the next event.
void ASIHTTPRequest::readResponseHeaders() {
  authenticationNeeded_ = NoAuthenticationNeeded;
  redirectRefused_ = false;
  if (!readStream_ || !readStream_->headComplete()) return;
  responseHead_ = readStream_->responseHead();
  const HttpResponseHead& head = *responseHead_;
  responseHeaders_ = head.fields.toMap();
  haveResponseHeaders_ = true;
  responseStatusCode_ = head.statusCode;
  responseStatusMessage_ = head.statusLine;
  if (responseStatusCode_ == 401) authenticationNeeded_ = AuthenticationNeeded;
  if (responseStatusCode_ == 407) authenticationNeeded_ = ProxyAuthenticationNeeded;
  parseStringEncodingFromHeaders();
  // Cookies belong to the address that sent them, so they are handled before decideRedirect
  // replaces url_ with the target. They are read as a list because Set-Cookie may occur several
  // times.
  const auto setCookies = head.fields.values("Set-Cookie");
  if (useCookiePersistence_) {
    responseCookies_ = HttpCookieJar::sharedJar().setCookiesFromResponse(setCookies, url_);
  } else {
    responseCookies_.clear();
    for (const auto& text : setCookies)
      if (auto cookie = HttpCookie::fromSetCookie(text, url_)) responseCookies_.push_back(*cookie);
  }
  decideRedirect();
  // The body of a redirect is not the wanted download, so its size is not announced to the
  // progress delegate.
  if (!needsRedirect_) {
    if (auto length = head.fields.value("Content-Length")) {
      contentLength_ = uint64_t(std::max(0, std::atoi(length->c_str())));
      const int64_t announced = int64_t(contentLength_);
      if (showAccurateProgress_ && shouldResetDownloadProgress_)
        sendProgress(false, [announced](ASIProgressDelegate& d, ASIHTTPRequest& r) {
          d.requestIncrementDownloadSizeBy(r, announced);
        });
    } else {
      // Without a length the download counts as a single unit: size 1 here, and amount 1 from
      // updateDownloadProgress at the end.
      showAccurateProgress_ = false;
      sendProgress(false, [](ASIProgressDelegate& d, ASIHTTPRequest& r) {
        d.requestIncrementDownloadSizeBy(r, 1);
      });
    }
  }
  decideConnectionReuse();
  sendLifecycleCallback(&ASIHTTPRequest::didReceiveResponseHeadersSelector_, false);
}

void ASIHTTPRequest::parseStringEncodingFromHeaders() {
  responseEncoding_ = defaultResponseEncoding_;
  auto it = responseHeaders_.find("Content-Type");
  if (it == responseHeaders_.end()) return;
  const std::string lowered = lowerCase(it->second);
  const size_t at = lowered.find("charset=");
  if (at == std::string::npos || at == 0) return;
  // The position found in the lowered copy fits the original, as lowering keeps the length. From
  // `text/html; charset="ISO-8859-1"; x` this takes the part after "=", cuts it at ";" and strips
  // the quotes, leaving ISO-8859-1. A name Qt does not know leaves the default in place.
  std::string name = it->second.substr(at + 8);
  name = name.substr(0, name.find(';'));
  std::erase(name, '"');
  std::erase(name, ' ');
  if (QStringDecoder(name.c_str()).isValid()) responseEncoding_ = name;
}

namespace {

// Other 3xx answers, such as 304, are not listed and are treated as ordinary responses.
bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

// A redirect is followed only to http or https, never from https down to http; and a
// redirect to another origin carries none of the credentials meant for the first. One that
// is not followed fails the request: its answer is not the service's.
void ASIHTTPRequest::decideRedirect() {
  const int status = responseStatusCode_;
  if (!shouldRedirect_ || !isRedirectStatus(status)) return;
  auto location = responseHeaders_.find("Location");
  if (location == responseHeaders_.end()) {
    // The refusal is just noted here; handleStreamComplete turns it into an error once the
    // response has been read and the connection released.
    redirectRefused_ = true;
    return;
  }
  // Location may be relative: "/b" keeps the present scheme and host. The checks below therefore
  // look at the resolved address.
  const QUrl target = url_.resolved(QUrl(QString::fromStdString(location->second)));
  const QString scheme = target.scheme().toLower();
  if (!target.isValid() || target.host().isEmpty() || (scheme != "http" && scheme != "https") ||
      (url_.scheme().toLower() == "https" && scheme == "http")) {
    redirectRefused_ = true;
    return;
  }
  // 307 and 308 repeat the request with its method and body; 301, 302 and 303 go on as a GET
  // without one.
  const bool keepsMethod = status == 307 || status == 308;
  if (keepsMethod) {
    requestCookies_.clear();
  } else {
    requestMethod_ = "GET";
    postBody_.clear();
    postLength_ = 0;
    // The body goes with the method: a file that held it is not needed any more.
    removePostDataFile(false);
    // removePostDataFile leaves a file the request did not create, and its path, in place. Without
    // this reset startRequest would open that file again and send it with the GET.
    shouldStreamPostDataFromDisk_ = false;
    postBodyReadStream_.reset();
    auto agent = requestHeaders_.find("User-Agent");
    HttpHeaderMap kept;
    if (agent != requestHeaders_.end() && callerSetUserAgent_) kept[agent->first] = agent->second;
    // Starting from a nearly empty map also drops the Content-Length that buildPostBody added. A
    // default User-Agent is left out, since buildRequestHeaders supplies it again.
    requestHeaders_ = kept;
    haveBuiltRequestHeaders_ = false;
  }
  // Must run before url_ is overwritten below, as it compares the old address with the new one.
  // The proxy's credentials object stays, because the request keeps its proxy.
  if (!sameOrigin(url_, target)) {
    for (const char* name :
         {"Authorization", "Proxy-Authorization", "X-Verify-Credentials-Authorization",
          "X-Auth-Service-Provider", "Cookie"})
      requestHeaders_.erase(name);
    requestAuthentication_.reset();
    requestCredentials_.reset();
    authenticationScheme_.clear();
    authenticationRealm_.reset();
    authenticationRetryCount_ = 0;
  }
  url_ = target.adjusted(QUrl::RemoveFragment);
  needsRedirect_ = true;
  requestCookies_.clear();
  if (keepsMethod) applyCookieHeader();
}

void ASIHTTPRequest::decideConnectionReuse() {
  if (!shouldAttemptPersistentConnection_ || !responseHead_) return;
  const std::string connection = lowerCase(responseHead_->fields.value("Connection").value_or(""));
  // False until every check has passed, so each early return below means the connection is closed
  // after this response.
  connectionCanBeReused_ = false;
  if (responseHead_->isHttp10() && connection != "keep-alive") return;
  if (connection == "close") return;
  if (auto keepAlive = responseHead_->fields.value("Keep-Alive")) {
    size_t from = 0;
    const std::string text = lowerCase(*keepAlive);
    // "timeout=15, max=100" gives 15 and 100: the connection is kept and expires 15 seconds after
    // the response. A max below 6 rules out reuse, and so does a missing one, which scans as 0.
    const int timeout = text.rfind("timeout=", 0) == 0 ? scanInteger(text, "timeout=", from) : 0;
    const int max = scanInteger(text, "max=", from);
    if (max < 6) return;
    persistentConnectionTimeoutSeconds_ = timeout;
  }
  connectionCanBeReused_ = true;
}

void ASIHTTPRequest::handleStreamComplete() {
  downloadComplete_ = true;
  if (!haveResponseHeaders_) readResponseHeaders();
  // Picks up bytes that arrived together with the end of the stream and have not been read yet.
  handleBytesAvailable();
  if (!haveResponseHeaders_) {
    // The stream ended without a whole response header: nothing usable came back.
    failWithError(makeError(ConnectionFailureErrorType, "A connection failure occurred"));
    return;
  }
  // Measured while the stream still exists, and complete_ is set before the indicators are
  // updated: without accurate progress they report nothing until it is.
  measureUpload();
  complete_ = true;
  updateProgressIndicators();
  if (postBodyReadStream_) postBodyReadStream_->close();

  // Worked out before destroyReadStream, since it asks the stream about its transport.
  const bool reusable =
      connectionCanBeReused_ && readStream_ && readStream_->transportAllowsReuse();
  if (connectionInfo_) {
    std::lock_guard pool(HttpConnectionPool::shared().lock());
    if (!reusable || !shouldAttemptPersistentConnection_) connectionInfo_->connection->close();
    connectionInfo_->request.reset();
    connectionInfo_->expires = HttpConnectionPool::now() + persistentConnectionTimeoutSeconds_;
  }
  // After a challenge the stream is left to answerChallenge, which calls cancelLoad itself.
  if (authenticationNeeded_ == NoAuthenticationNeeded) destroyReadStream();

  if (redirectRefused_) {
    failWithError(makeError(RedirectRefusedErrorType,
                            "the service sent the request to an address that is not followed"));
    return;
  }
  if (!needsRedirect_ && authenticationNeeded_ == NoAuthenticationNeeded) {
    if (isResponseCompressed()) {
      // Inflated once here, so that a reply that would inflate beyond the cap fails the
      // request instead of finishing it; the result serves every later read.
      auto inflated = HttpInflater::inflate(rawResponseData_);
      if (inflated.outcome == HttpInflater::Outcome::TooLarge) {
        const std::string reason = HttpResponseParser::kTooLargeReason;
        failWithError(
            makeError(ConnectionFailureErrorType, "A connection failure occurred: " + reason),
            foundation::Error{"HttpTransport", int(HttpReadStream::ErrorKind::TooLarge), reason});
        return;
      }
      if (inflated.outcome == HttpInflater::Outcome::Inflated)
        inflatedResponseData_ = inflated.data;
      inflatedChecked_ = true;
    }
    // This can fail the request if the temporary file cannot be deleted, hence the check of error_
    // before success is announced.
    removePostDataFile(true);
    if (error_) return;
    sendLifecycleCallback(&ASIHTTPRequest::didFinishSelector_, true);
    markAsFinished();
  } else if (authenticationNeeded_ != NoAuthenticationNeeded) {
    // The request is not over: startRequest starts the timer again when credentials are applied.
    stopStatusTimer();
  }
}

void ASIHTTPRequest::handleStreamError() {
  // Kind and text are copied out before cancelLoad, after which the stream may be gone.
  const HttpReadStream::ErrorKind kind =
      readStream_ ? readStream_->errorKind() : HttpReadStream::ErrorKind::Failure;
  const QString text = readStream_ ? readStream_->errorText() : QString();
  cancelLoad();
  if (!error_) {
    if (kind == HttpReadStream::ErrorKind::Stale && retryUsingNewConnection()) return;
    // The reason goes into the description itself: callers show the description.
    std::string description = "A connection failure occurred";
    if (kind == HttpReadStream::ErrorKind::Tls)
      description += ": SSL problem (possibly a bad/expired/self-signed certificate)";
    else if (!text.isEmpty())
      description += ": " + text.toStdString();
    failWithError(makeError(ConnectionFailureErrorType, description),
                  foundation::Error{"HttpTransport", int(kind), text.toStdString()});
  }
  checkRequestStatus();
}

bool ASIHTTPRequest::retryUsingNewConnection() {
  if (retryCount_ != 0) return false;
  if (connectionInfo_) {
    // The record is closed and taken out of the pool, so that chooseConnection cannot pick the
    // same connection for the retry.
    std::lock_guard pool(HttpConnectionPool::shared().lock());
    connectionInfo_->request.reset();
    if (connectionInfo_->connection) connectionInfo_->connection->close();
    HttpConnectionPool::shared().remove(connectionInfo_);
    connectionInfo_.reset();
  }
  // Set before the restart, so a second Stale error is reported instead of retried.
  retryCount_ = 1;
  startRequest();
  return true;
}

void ASIHTTPRequest::performRedirect() {
  complete_ = true;
  needsRedirect_ = false;
  ++redirectCount_;
  // The count has just been raised, so five redirects are followed and the sixth fails. main()
  // runs the request again with url_ already set to the target by decideRedirect.
  if (redirectCount_ < 6) {
    destroyReadStream();
    main();
  } else {
    failWithError(makeError(TooMuchRedirectionErrorType,
                            "The request failed because it redirected too many times"));
    complete_ = true;
  }
}

} // namespace web
