/*
 * Carries a request from its start to its single end and hands callbacks to the main thread.
 * startAsynchronous puts the request on the shared queue, start enters main, and main builds the
 * body and headers before startRequest sends them. While the transfer runs, a timer polls for
 * time-outs, slow transfers and progress. A cancel, a time-out or an error goes through
 * failWithError, which records the first error, sends the final callback and calls markAsFinished
 * to give the queue its place back. State shared between threads is guarded by cancelledLock_,
 * which is recursive because these methods call each other while holding it.
 */
#include "web/ASIHTTPRequest.h"

#include "platform/foundation/MainThread.h"
#include "web/ASIInputStream.h"
#include "web/http/HttpInflater.h"
#include "web/http/HttpNetworkThread.h"
#include "web/http/HttpOperationQueue.h"
#include "web/http/HttpUserAgent.h"

#include <QFile>
#include <QStringDecoder>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <mutex>

namespace web {

using Lock = std::lock_guard<foundation::RecursiveLock>;

ASIHTTPRequest::ASIHTTPRequest() = default;

std::shared_ptr<ASIHTTPRequest> ASIHTTPRequest::requestWithURL(const QUrl& url) {
  // make calls initWithURL after construction, so a subclass's override of that virtual method is
  // the one that runs.
  return make<ASIHTTPRequest>(url);
}

void ASIHTTPRequest::initWithURL(const QUrl& url) {
  Lock lock(cancelledLock_);
  url_ = url;
}

ASIHTTPRequest::~ASIHTTPRequest() {
  // Nothing else can reach the request any more: no lock needed, and nothing may call back.
  authenticationNeeded_ = NoAuthenticationNeeded;
  // The client is cleared before the stream is dropped, so no event is delivered to a request that
  // is being destroyed.
  if (readStream_) readStream_->setClient({});
  readStream_.reset();
  if (postBodyReadStream_) postBodyReadStream_->close();
  // The last shared owner is gone here, so shared_from_this, and with it every callback path,
  // would throw; hence false, for no failure report.
  removePostDataFile(false);
  if (statusTimer_) stopStatusTimer();
}

// Class-wide helpers.

std::optional<std::string> ASIHTTPRequest::defaultUserAgentString() {
  return HttpUserAgent::defaultUserAgentString();
}

// Gives nothing for any outcome but a full inflate, so a caller never sees partly inflated bytes.
std::optional<QByteArray> ASIHTTPRequest::uncompressZippedData(const QByteArray& compressed) {
  auto result = HttpInflater::inflate(compressed);
  if (result.outcome != HttpInflater::Outcome::Inflated) return std::nullopt;
  return result.data;
}

std::string ASIHTTPRequest::base64forData(const QByteArray& data) {
  return data.toBase64().toStdString();
}

foundation::Error ASIHTTPRequest::makeError(int code, std::string message) {
  return foundation::Error{kErrorDomain, code, std::move(message)};
}

// Starting and ending.

void ASIHTTPRequest::startAsynchronous() {
  {
    // Testing and setting queued_ under one lock means that of two threads starting the request at
    // once, only one adds it. The block ends before addOperation, so the queue is entered without
    // this lock.
    Lock lock(cancelledLock_);
    // A request runs once: a second start, or a start after a cancel, does nothing.
    if (queued_ || finished_) return;
    queued_ = true;
  }
  HttpOperationQueue::sharedQueue().addOperation(shared_from_this());
}

void ASIHTTPRequest::start() {
  Lock lock(cancelledLock_);
  // A cancel before this point has already run failWithError and markAsFinished, so main must not
  // run: it would send a request whose final callback is already on its way.
  if (cancelled_ || finished_) {
    // Cancelled while it waited: it already ended; its place in the queue goes on.
    HttpOperationQueue::sharedQueue().operationFinished(this);
    return;
  }
  inProgress_ = true;
  main();
}

void ASIHTTPRequest::main() {
  Lock lock(cancelledLock_);
  try {
    // No callback is sent from here for an error that is already recorded; only the finishing step
    // is left, and it does nothing if it has run before.
    if (error_) {
      complete_ = true;
      markAsFinished();
      return;
    }
    complete_ = false;
    // This first message only tests that the method and URL are usable, before any work goes into
    // the body. It is then discarded.
    auto message = HttpRequestMessage::create(requestMethod_, url_);
    if (url_.isEmpty() || !message) {
      failWithError(
          makeError(UnableToCreateRequestErrorType, "Unable to create request (bad url?)"));
      return;
    }
    buildPostBody();
    // buildPostBody is virtual and can fail the request; the failure has then been reported
    // already.
    if (error_) return;
    // Created afresh because buildPostBody may have changed the method, for example from GET to
    // POST.
    request_ = HttpRequestMessage::create(requestMethod_, url_);
    if (!haveBuiltRequestHeaders_) buildRequestHeaders();
    applyAuthorizationHeader();
    for (const auto& [name, value] : requestHeaders_) {
      if (!request_->setHeader(name, value)) {
        // A header that would split the message (CR, LF, NUL) is never sent.
        std::fprintf(stderr, "HTTP request: refused a malformed header\n");
        failWithError(
            makeError(UnableToCreateRequestErrorType, "Unable to create request (bad url?)"));
        return;
      }
    }
    startRequest();
  } catch (const std::exception& e) {
    // The main error carries the name of the thrown class and the underlying error its text. Only
    // types derived from std::exception are caught here.
    failWithError(makeError(UnhandledExceptionError, typeid(e).name()),
                  makeError(UnhandledExceptionError, e.what()));
  }
}

void ASIHTTPRequest::clearDelegatesAndCancel() {
  // The delegates go first: callbacks look up their target when they run, so the failure callback
  // that cancel sends finds null and calls nobody. It still sets ended_.
  setDelegate(nullptr);
  setUploadProgressDelegate(nullptr);
  setDownloadProgressDelegate(nullptr);
  cancel();
}

void ASIHTTPRequest::cancel() {
  // Finishing may make the queue let go of the request. This reference is declared before the
  // lock, so it is destroyed after it, and the mutex outlives its own unlocking.
  std::shared_ptr<ASIHTTPRequest> keepAlive = shared_from_this();
  Lock lock(cancelledLock_);
  if (cancelled_ || complete_) return;
  // Must come before cancelled_ is set: failWithError returns early on a cancelled request, so
  // with the order reversed neither the error nor the final callback would come out.
  failWithError(makeError(RequestCancelledErrorType, "The request was cancelled"));
  complete_ = true;
  cancelLoad();
  cancelled_ = true;
  HttpOperationQueue::sharedQueue().removeWaiting(this);
}

void ASIHTTPRequest::failWithError(foundation::Error error,
                                   std::optional<foundation::Error> underlying) {
  Lock lock(cancelledLock_);
  // Set before anything else, so a delegate that calls cancel from inside the failure callback
  // returns at once instead of failing the request again.
  complete_ = true;
  // Authentication and redirection errors leave the stream and the connection in place, so the
  // connection can still be reused. Any other error takes the connection out of the pool.
  if (error.code != AuthenticationErrorType && error.code != TooMuchRedirectionErrorType) {
    if (connectionInfo_) {
      // Lock order: the request's lock is held first, then the pool's. Taking them the other way
      // round elsewhere could deadlock.
      std::lock_guard pool(HttpConnectionPool::shared().lock());
      connectionInfo_->request.reset();
      HttpConnectionPool::shared().remove(connectionInfo_);
    }
    destroyReadStream();
  }
  if (connectionCanBeReused_ && connectionInfo_) {
    std::lock_guard pool(HttpConnectionPool::shared().lock());
    // With the default of 60 seconds, a failure at time 100.0 sets the expiry to 160.0.
    connectionInfo_->expires = HttpConnectionPool::now() + persistentConnectionTimeoutSeconds_;
  }
  // The clean-up above runs on each call, but only the first error is kept and reported; later
  // ones stop here.
  if (cancelled_ || error_ || finished_) return;
  error_ = std::move(error);
  underlyingError_ = std::move(underlying);
  // On the main thread this runs the delegate at once, before markAsFinished and with the lock
  // still held. In that case the delegate sees error set but isFinished still false.
  sendLifecycleCallback(&ASIHTTPRequest::didFailSelector_, true);
  markAsFinished();
}

void ASIHTTPRequest::markAsFinished() {
  Lock lock(cancelledLock_);
  // Makes finishing happen once, whichever path arrives first, so the steps below are not
  // repeated.
  if (finished_) return;
  finished_ = true;
  inProgress_ = false;
  stopStatusTimer();
  if (postBodyReadStream_) postBodyReadStream_->close();
  // The body is kept until here so that a retry or a 307 can send it again.
  removePostDataFile(false);
  HttpOperationQueue::sharedQueue().operationFinished(this);
}

void ASIHTTPRequest::cancelLoad() {
  Lock lock(cancelledLock_);
  // The stream goes first, so no further bytes arrive after the partial body is cleared.
  destroyReadStream();
  if (postBodyReadStream_) postBodyReadStream_->close();
  rawResponseData_.clear();
  // The inflated copy belongs to the raw bytes just dropped. Clearing the flag too makes
  // responseData inflate afresh instead of returning the old result.
  inflatedResponseData_.reset();
  inflatedChecked_ = false;
  // Headers that arrived in full stay readable after a cancel or time-out; a partial set is
  // dropped.
  if (!haveResponseHeaders_) responseHeaders_.clear();
}

void ASIHTTPRequest::destroyReadStream() {
  Lock lock(cancelledLock_);
  if (!readStream_) return;
  readStream_->setClient({});
  // The flag pairs each decrement with a scheduled stream, so calling this twice, or for a stream
  // that was never scheduled, leaves the pool's count right.
  if (readStreamIsScheduled_) {
    HttpConnectionPool::shared().adjustRunningRequestCount(-1);
    readStreamIsScheduled_ = false;
  }
  // Dropping the stream closes it on the network thread; a finished stream whose
  // connection may be reused leaves that connection open for its record.
  readStream_.reset();
}

// Status timer: every 0.25 s on the network thread, holding the request alive.

void ASIHTTPRequest::startStatusTimer() {
  // Keeps at most one timer per request. Without this, the older timer would go on holding the
  // request with no pointer left to stop it.
  stopStatusTimer();
  // A QTimer fires in the event loop of the thread that created it, so this has to run on the
  // network thread.
  auto* timer = new QTimer;
  timer->setInterval(250);
  std::shared_ptr<ASIHTTPRequest> self = shared_from_this();
  // The connection owns a reference to the request, so the request cannot be destroyed until the
  // timer is. Each way of ending must therefore reach stopStatusTimer.
  QObject::connect(timer, &QTimer::timeout, [self] { self->updateStatus(); });
  statusTimer_ = timer;
  timer->start();
}

void ASIHTTPRequest::stopStatusTimer() {
  QTimer* timer = statusTimer_;
  // Cleared before the work is posted, so a second call finds null and the timer is not deleted
  // twice.
  statusTimer_ = nullptr;
  if (!timer) return;
  // Deleted on its own thread; deleting it lets go of the request it holds.
  HttpNetworkThread::shared().post([timer] {
    timer->stop();
    // deleteLater waits for the event loop, so a timer stopped from within its own timeout is not
    // destroyed while its handler still runs.
    timer->deleteLater();
  });
}

void ASIHTTPRequest::updateStatus() {
  Lock lock(cancelledLock_);
  checkRequestStatus();
  // Lets the timer end itself once the request is no longer in progress, which also releases the
  // reference it holds.
  if (!inProgress_) stopStatusTimer();
}

void ASIHTTPRequest::checkRequestStatus() {
  Lock lock(cancelledLock_);
  // failWithError sets complete_, so a tick that comes after the end does nothing.
  if (cancelled_ || complete_) return;
  if (shouldTimeOut()) {
    failWithError(makeError(RequestTimedOutErrorType, "The request timed out"));
    // Done after the failure is recorded; it drops the partial body so that it cannot be taken for
    // a result.
    cancelLoad();
    complete_ = true;
    return;
  }
  // Catches what the idle check misses: a transfer that keeps moving, but too slowly.
  if (std::optional<std::string> reason = transferTooSlow()) {
    failWithError(makeError(RequestTimedOutErrorType, "The request timed out: " + *reason));
    cancelLoad();
    complete_ = true;
    return;
  }
  if (readStream_) {
    measureUpload();
    updateProgressIndicators();
  }
}

// Measures the time since the last activity. With a limit of 10 seconds, 10.5 idle seconds fail a
// request without a body, while one whose first upload buffer was not seen to leave goes on until
// more than 15 have passed.
bool ASIHTTPRequest::shouldTimeOut() {
  const double s = HttpConnectionPool::now() - lastActivityTime_;
  // Nothing times out before the stream is scheduled or the first activity is noted (0.0), and a
  // limit of zero or less turns the check off.
  if (!readStream_ || !readStreamIsScheduled_ || lastActivityTime_ == 0.0 || timeOutSeconds_ <= 0)
    return false;
  if (s <= timeOutSeconds_) return false;
  // A body whose first buffer was not seen to leave gets half as long again.
  return postLength_ == 0 || (uploadBufferSize_ > 0 && totalBytesSent_ > uploadBufferSize_) ||
         s > 1.5 * timeOutSeconds_;
}

// The body goes out while the server has not answered yet; once it answers, its body comes.
std::optional<std::string> ASIHTTPRequest::transferTooSlow() {
  if (!readStream_ || !readStreamIsScheduled_) return std::nullopt;
  const double now = HttpConnectionPool::now();
  const int64_t sent = readStream_->bodyBytesWritten();
  // Stopped before its verdict is asked: once the last body byte is written, the wait for the
  // server's answer must not count as a slow upload. With no body, 0 >= 0 stops it at the first
  // look.
  if (uploadWatch_.running() && sent >= int64_t(postLength_)) uploadWatch_.stop();
  if (std::optional<std::string> reason = uploadWatch_.verdict(now, sent)) return reason;
  return downloadWatch_.verdict(now, int64_t(totalBytesRead_));
}

void ASIHTTPRequest::startDownloadWatch() {
  uploadWatch_.stop();
  // contentLength_ alone cannot tell a missing header from a length of 0, so the header itself is
  // looked up; -1 stands for an unknown length.
  const bool lengthKnown = responseHeaders_.count("Content-Length") > 0;
  downloadWatch_.start(transferLimits_, HttpConnectionPool::now(),
                       lengthKnown ? int64_t(contentLength_) : -1);
}

// Callbacks.

void ASIHTTPRequest::runOnMainThread(std::function<void()> fn) {
  // On the main thread the function runs before this call returns, under whatever locks the caller
  // holds; from another thread it is handed over.
  if (foundation::MainThread::isMainThread())
    fn();
  else
    foundation::MainThread::perform(std::move(fn));
}

// Takes a pointer to the selector's field, not its value, so a selector or delegate changed while
// the callback waits takes effect when it runs.
void ASIHTTPRequest::sendLifecycleCallback(Selector ASIHTTPRequest::*field, bool endsRequest) {
  // Once an error is recorded, only the final callback may still go out.
  if (!endsRequest && error_) return;
  // The captured reference keeps the request alive until the callback has run.
  std::shared_ptr<ASIHTTPRequest> self = shared_from_this();
  runOnMainThread([self, field, endsRequest] {
    ASIHTTPRequestDelegate* target;
    Selector selector;
    {
      Lock lock(self->cancelledLock_);
      // Nothing reaches the delegate after the request's final callback.
      if (self->ended_) return;
      // Set before the delegate is called, and even when there is none, so hasEnded is already
      // true inside the final callback and callbacks still waiting behind it are dropped.
      if (endsRequest) self->ended_ = true;
      target = self->delegate_;
      selector = (*self).*field;
    }
    // Called outside the block's own lock. The delegate is a raw pointer that the request does not
    // own, so its owner must clear it before going away.
    if (target && selector) (target->*selector)(*self);
  });
}

// Works like the lifecycle callbacks: the target is read on the main thread, and nothing is sent
// once the request has ended.
void ASIHTTPRequest::sendProgress(bool upload,
                                  std::function<void(ASIProgressDelegate&, ASIHTTPRequest&)> call) {
  std::shared_ptr<ASIHTTPRequest> self = shared_from_this();
  runOnMainThread([self, upload, call = std::move(call)] {
    ASIProgressDelegate* target;
    {
      Lock lock(self->cancelledLock_);
      if (self->ended_) return;
      target = upload ? self->uploadProgressDelegate_ : self->downloadProgressDelegate_;
    }
    if (!target) return;
    // An exception from a progress delegate is logged and dropped here, so it cannot unwind into
    // the request code or the main thread's loop.
    try {
      call(*target, *self);
    } catch (...) {
      std::fprintf(stderr, "shit happens\n");
    }
  });
}

// Accessors.

#define LOCKED_GETTER(type, name, field)                                                           \
  type ASIHTTPRequest::name() {                                                                    \
    Lock lock(cancelledLock_);                                                                     \
    return field;                                                                                  \
  }
// A type with a comma in its template arguments would be split into two macro arguments; give it
// an alias first, as with HttpHeaderMap.
#define LOCKED_SETTER(type, name, field)                                                           \
  void ASIHTTPRequest::name(type value) {                                                          \
    Lock lock(cancelledLock_);                                                                     \
    field = value;                                                                                 \
  }

// The getters return by value: the copy is made under the lock, and later changes to the request
// do not show in it.
LOCKED_GETTER(ASIHTTPRequestDelegate*, delegate, delegate_)
LOCKED_SETTER(ASIHTTPRequestDelegate*, setDelegate, delegate_)
LOCKED_GETTER(ASIProgressDelegate*, uploadProgressDelegate, uploadProgressDelegate_)
LOCKED_GETTER(ASIProgressDelegate*, downloadProgressDelegate, downloadProgressDelegate_)
LOCKED_SETTER(Selector, setDidStartSelector, didStartSelector_)
LOCKED_SETTER(Selector, setDidReceiveResponseHeadersSelector, didReceiveResponseHeadersSelector_)
LOCKED_SETTER(Selector, setDidFinishSelector, didFinishSelector_)
LOCKED_SETTER(Selector, setDidFailSelector, didFailSelector_)
LOCKED_GETTER(QUrl, url, url_)
LOCKED_SETTER(const QUrl&, setURL, url_)
LOCKED_GETTER(QUrl, originalURL, originalURL_)
LOCKED_GETTER(std::string, requestMethod, requestMethod_)
LOCKED_SETTER(const std::string&, setRequestMethod, requestMethod_)
LOCKED_GETTER(HttpHeaderMap, requestHeaders, requestHeaders_)
LOCKED_SETTER(const HttpHeaderMap&, setRequestHeaders, requestHeaders_)
LOCKED_GETTER(double, timeOutSeconds, timeOutSeconds_)
LOCKED_SETTER(double, setTimeOutSeconds, timeOutSeconds_)
LOCKED_GETTER(HttpTransferLimits, transferLimits, transferLimits_)
LOCKED_SETTER(const HttpTransferLimits&, setTransferLimits, transferLimits_)
LOCKED_GETTER(bool, shouldAttemptPersistentConnection, shouldAttemptPersistentConnection_)
LOCKED_SETTER(bool, setShouldAttemptPersistentConnection, shouldAttemptPersistentConnection_)
LOCKED_GETTER(double, persistentConnectionTimeoutSeconds, persistentConnectionTimeoutSeconds_)
LOCKED_SETTER(double, setPersistentConnectionTimeoutSeconds, persistentConnectionTimeoutSeconds_)
LOCKED_GETTER(bool, shouldRedirect, shouldRedirect_)
LOCKED_SETTER(bool, setShouldRedirect, shouldRedirect_)
LOCKED_GETTER(bool, allowCompressedResponse, allowCompressedResponse_)
LOCKED_SETTER(bool, setAllowCompressedResponse, allowCompressedResponse_)
LOCKED_GETTER(bool, useCookiePersistence, useCookiePersistence_)
LOCKED_SETTER(bool, setUseCookiePersistence, useCookiePersistence_)
LOCKED_GETTER(bool, useSessionPersistence, useSessionPersistence_)
LOCKED_SETTER(bool, setUseSessionPersistence, useSessionPersistence_)
LOCKED_GETTER(bool, shouldPresentCredentialsBeforeChallenge,
              shouldPresentCredentialsBeforeChallenge_)
LOCKED_SETTER(bool, setShouldPresentCredentialsBeforeChallenge,
              shouldPresentCredentialsBeforeChallenge_)
LOCKED_GETTER(bool, showAccurateProgress, showAccurateProgress_)
LOCKED_SETTER(bool, setShowAccurateProgress, showAccurateProgress_)
LOCKED_GETTER(std::string, defaultResponseEncoding, defaultResponseEncoding_)
LOCKED_SETTER(const std::string&, setDefaultResponseEncoding, defaultResponseEncoding_)
LOCKED_GETTER(std::vector<HttpCookie>, requestCookies, requestCookies_)
LOCKED_SETTER(std::vector<HttpCookie>, setRequestCookies, requestCookies_)
LOCKED_GETTER(std::string, username, username_)
LOCKED_SETTER(const std::string&, setUsername, username_)
LOCKED_GETTER(std::string, password, password_)
LOCKED_SETTER(const std::string&, setPassword, password_)
LOCKED_GETTER(std::string, proxyUsername, proxyUsername_)
LOCKED_SETTER(const std::string&, setProxyUsername, proxyUsername_)
LOCKED_GETTER(std::string, proxyPassword, proxyPassword_)
LOCKED_SETTER(const std::string&, setProxyPassword, proxyPassword_)
LOCKED_GETTER(std::string, proxyHost, proxyHost_)
LOCKED_GETTER(int, proxyPort, proxyPort_)
LOCKED_GETTER(QByteArray, postBody, postBody_)
LOCKED_GETTER(bool, shouldStreamPostDataFromDisk, shouldStreamPostDataFromDisk_)
LOCKED_SETTER(bool, setShouldStreamPostDataFromDisk, shouldStreamPostDataFromDisk_)
LOCKED_GETTER(std::string, postBodyFilePath, postBodyFilePath_)
LOCKED_GETTER(uint64_t, postLength, postLength_)
LOCKED_GETTER(bool, haveBuiltPostBody, haveBuiltPostBody_)
LOCKED_SETTER(bool, setHaveBuiltPostBody, haveBuiltPostBody_)
LOCKED_GETTER(std::optional<foundation::Error>, error, error_)
LOCKED_GETTER(std::optional<foundation::Error>, underlyingError, underlyingError_)
LOCKED_GETTER(int, responseStatusCode, responseStatusCode_)
LOCKED_GETTER(std::string, responseStatusMessage, responseStatusMessage_)
LOCKED_GETTER(HttpHeaderMap, responseHeaders, responseHeaders_)
LOCKED_GETTER(std::vector<HttpCookie>, responseCookies, responseCookies_)
LOCKED_GETTER(std::string, responseEncoding, responseEncoding_)
LOCKED_GETTER(QByteArray, rawResponseData, rawResponseData_)
LOCKED_GETTER(uint64_t, contentLength, contentLength_)
LOCKED_GETTER(uint64_t, totalBytesRead, totalBytesRead_)
LOCKED_GETTER(uint64_t, totalBytesSent, totalBytesSent_)
LOCKED_GETTER(int, redirectCount, redirectCount_)
LOCKED_GETTER(unsigned, retryCount, retryCount_)
LOCKED_GETTER(unsigned, authenticationRetryCount, authenticationRetryCount_)
LOCKED_GETTER(std::string, authenticationScheme, authenticationScheme_)
LOCKED_GETTER(std::optional<std::string>, authenticationRealm, authenticationRealm_)
LOCKED_GETTER(int, authenticationNeeded, authenticationNeeded_)
LOCKED_GETTER(bool, isExecuting, inProgress_)
LOCKED_GETTER(bool, isFinished, finished_)
LOCKED_GETTER(bool, isCancelled, cancelled_)
LOCKED_GETTER(bool, complete, complete_)
LOCKED_GETTER(bool, hasEnded, ended_)

void ASIHTTPRequest::setUploadProgressDelegate(ASIProgressDelegate* delegate) {
  Lock lock(cancelledLock_);
  uploadProgressDelegate_ = delegate;
  // Sets the scale to 0 to 1 for the new delegate. sendProgress uses shared_from_this, so this
  // cannot be called from a constructor.
  sendProgress(true, [](ASIProgressDelegate& d, ASIHTTPRequest&) { d.setMaxValue(1.0); });
}

void ASIHTTPRequest::setDownloadProgressDelegate(ASIProgressDelegate* delegate) {
  Lock lock(cancelledLock_);
  downloadProgressDelegate_ = delegate;
  // With a null delegate this finds no target and does nothing, which is what
  // clearDelegatesAndCancel relies on.
  sendProgress(false, [](ASIProgressDelegate& d, ASIHTTPRequest&) { d.setMaxValue(1.0); });
}

void ASIHTTPRequest::addRequestHeader(const std::string& name, const std::string& value) {
  Lock lock(cancelledLock_);
  // Replaces a value already stored under this name; values are not joined.
  requestHeaders_[name] = value;
}

bool ASIHTTPRequest::isResponseCompressed() {
  Lock lock(cancelledLock_);
  auto it = responseHeaders_.find("Content-Encoding");
  // A substring match, so "x-gzip" counts as compressed too.
  return it != responseHeaders_.end() && (it->second.find("gzip") != std::string::npos ||
                                          it->second.find("deflate") != std::string::npos);
}

std::optional<QByteArray> ASIHTTPRequest::responseData() {
  Lock lock(cancelledLock_);
  if (!isResponseCompressed()) return rawResponseData_;
  // Inflates once and keeps the outcome, a failure included, so broken data is not inflated again
  // at each call. Raw bytes added after that are not seen until the flag is cleared.
  if (!inflatedChecked_) {
    inflatedResponseData_ = uncompressZippedData(rawResponseData_);
    inflatedChecked_ = true;
  }
  return inflatedResponseData_;
}

std::optional<std::string> ASIHTTPRequest::responseString() {
  Lock lock(cancelledLock_);
  auto data = responseData();
  if (!data) return std::nullopt;
  QStringDecoder decoder(responseEncoding_.c_str());
  // An encoding name Qt does not know falls back to Latin-1, which has a character for every byte
  // value.
  if (!decoder.isValid()) decoder = QStringDecoder(QStringConverter::Latin1);
  const QString text = decoder.decode(*data);
  // The result is UTF-8 whatever the response used: the Latin-1 byte E9 comes out as C3 A9.
  return text.toStdString();
}

} // namespace web
