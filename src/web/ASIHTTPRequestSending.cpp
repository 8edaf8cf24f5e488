// The sending half of ASIHTTPRequest: body, request headers, proxy, opening the
// connection, and upload progress.
#include "web/ASIHTTPRequest.h"

#include "platform/foundation/PrivateTempFolder.h"
#include "web/ASIInputStream.h"
#include "web/http/HttpCookieJar.h"
#include "web/http/HttpCredentialStore.h"
#include "web/http/HttpProxySettings.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace web {

using Lock = std::lock_guard<foundation::RecursiveLock>;

// The body.

void ASIHTTPRequest::setupPostBody() {
  Lock lock(cancelledLock_);
  // A body held in memory needs no file. Otherwise this makes sure a writer is open: on a new
  // temporary file, or on the path already set.
  if (!shouldStreamPostDataFromDisk_) return;
  if (postBodyFilePath_.empty()) {
    std::filesystem::path created;
    const int fd = foundation::PrivateTempFolder::createUniqueFile("upload", ".body", &created);
    if (fd < 0) return;
    postBodyFilePath_ = created.string();
    // Marks the file as the request's own, which is what allows removePostDataFile to delete it.
    didCreateTemporaryPostDataFile_ = true;
    postBodyWriteStream_ = std::make_unique<QFile>();
    // With AutoCloseHandle the QFile closes the descriptor. If open fails it has not taken it
    // over, so it is closed by hand.
    if (!postBodyWriteStream_->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
      ::close(fd);
      postBodyWriteStream_.reset();
    }
  } else if (!postBodyWriteStream_) {
    // Truncates once, as later appends find the writer open and add to it. All appending must be
    // done before buildPostBody closes the writer, or the next call would empty the file.
    postBodyWriteStream_ = std::make_unique<QFile>(QString::fromStdString(postBodyFilePath_));
    if (!postBodyWriteStream_->open(QIODevice::WriteOnly | QIODevice::Truncate))
      postBodyWriteStream_.reset();
  }
}

void ASIHTTPRequest::appendPostData(const QByteArray& data) {
  Lock lock(cancelledLock_);
  // Runs even for empty data, so that a streamed body has its file although nothing is written.
  setupPostBody();
  if (data.isEmpty()) return;
  if (shouldStreamPostDataFromDisk_) {
    if (postBodyWriteStream_) postBodyWriteStream_->write(data);
  } else {
    postBody_.append(data);
  }
}

void ASIHTTPRequest::setPostBody(const QByteArray& data) {
  Lock lock(cancelledLock_);
  postBody_ = data;
}

void ASIHTTPRequest::closePostBodyWriteStream() {
  if (!postBodyWriteStream_) return;
  postBodyWriteStream_->close();
  postBodyWriteStream_.reset();
}

// Fixes the body's length and the method that goes with it. A file path takes precedence over
// postBody_, and a second call does nothing once the first has succeeded.
void ASIHTTPRequest::buildPostBody() {
  Lock lock(cancelledLock_);
  if (haveBuiltPostBody_) return;
  if (!postBodyFilePath_.empty()) {
    // QFile buffers its writes; without closing it first, file_size could report less than was
    // appended.
    closePostBodyWriteStream();
    std::error_code ec;
    const auto size = std::filesystem::file_size(postBodyFilePath_, ec);
    if (ec) {
      failWithError(makeError(FileManagementError, "Failed to get attributes for file at path '" +
                                                       postBodyFilePath_ + "'"),
                    foundation::Error{"NSCocoaErrorDomain", ec.value(), ec.message()});
      return;
    }
    postLength_ = size;
  } else {
    postLength_ = uint64_t(postBody_.size());
  }
  // A body turns GET, DELETE and HEAD into POST, while others such as PUT keep their method.
  // Without a body neither the method nor Content-Length is touched.
  if (postLength_ > 0) {
    if (requestMethod_ == "GET" || requestMethod_ == "DELETE" || requestMethod_ == "HEAD")
      requestMethod_ = "POST";
    requestHeaders_["Content-Length"] = std::to_string(postLength_);
  }
  haveBuiltPostBody_ = true;
}

void ASIHTTPRequest::removePostDataFile(bool reportFailure) {
  if (!didCreateTemporaryPostDataFile_ || postBodyFilePath_.empty()) return;
  closePostBodyWriteStream();
  const std::string path = postBodyFilePath_;
  // A file that is already gone counts as deleted. On other failures path and flag stay set, so a
  // later call can try again: decideRedirect asks silently, and handleStreamComplete asks once
  // more with reporting on.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    // Saved at once, because the string and error building below may change errno.
    const int code = errno;
    if (reportFailure)
      failWithError(makeError(FileManagementError, "Failed to delete file at path '" + path + "'"),
                    foundation::Error{"NSPOSIXErrorDomain", code, std::strerror(code)});
    return;
  }
  postBodyFilePath_.clear();
  didCreateTemporaryPostDataFile_ = false;
}

// Request headers.

void ASIHTTPRequest::buildRequestHeaders() {
  Lock lock(cancelledLock_);
  haveBuiltRequestHeaders_ = true;
  applyCookieHeader();
  // Recorded before the default is filled in; afterwards the two could not be told apart, and
  // decideRedirect carries over just a User-Agent set by the caller.
  callerSetUserAgent_ = requestHeaders_.count("User-Agent") > 0;
  if (!callerSetUserAgent_)
    if (auto agent = defaultUserAgentString()) requestHeaders_["User-Agent"] = *agent;
  // handleStreamComplete inflates such a response before the request is reported as finished.
  if (allowCompressedResponse_) requestHeaders_["Accept-Encoding"] = "gzip";
}

void ASIHTTPRequest::applyCookieHeader() {
  Lock lock(cancelledLock_);
  if (useCookiePersistence_) {
    // Adds to the list, so decideRedirect empties it first; otherwise cookies for the old address
    // would go to the new one.
    for (auto& cookie : HttpCookieJar::sharedJar().cookiesForURL(url_))
      requestCookies_.push_back(cookie);
  }
  if (requestCookies_.empty()) return;
  std::string header;
  // Two cookies become "a=1; b=2". With none, the return above leaves an existing Cookie header as
  // it is.
  for (const auto& cookie : requestCookies_) {
    if (!header.empty()) header += "; ";
    header += cookie.name + "=" + cookie.value;
  }
  requestHeaders_["Cookie"] = header;
}

// Sends known credentials along with the first request, to save the round trip of a challenge. It
// needs request_ to exist, and does nothing unless session persistence is on as well.
void ASIHTTPRequest::applyAuthorizationHeader() {
  Lock lock(cancelledLock_);
  if (!shouldPresentCredentialsBeforeChallenge_ || !useSessionPersistence_) return;
  auto& store = HttpCredentialStore::shared();
  if (auto record = store.findServerCredentials(url_, responseStatusCode_, authenticationRealm_);
      record && !requestHeaders_.count("Authorization") && record->authentication) {
    auto value = record->authentication->authorizationValue(*record->credentials, requestMethod_,
                                                            request_->originForm());
    if (value && request_->setHeader("Authorization", *value)) {
      // The request adopts the stored objects, so if the server still answers 401, answerChallenge
      // updates this object and can find the credentials rejected.
      requestAuthentication_ = record->authentication;
      requestCredentials_ = record->credentials;
      authenticationScheme_ = record->authenticationScheme;
    } else {
      store.removeAuthenticationCredentials(record->credentials);
    }
  }
  // Fills in proxyHost_ and proxyPort_, so it has to come before the test and the lookup below.
  chooseProxy();
  if (proxyHost_.empty()) return;
  if (auto record = store.findProxyCredentials(proxyHost_, proxyPort_);
      record && record->authentication) {
    auto value = record->authentication->authorizationValue(*record->credentials, "CONNECT",
                                                            request_->authority());
    if (value && request_->setHeader("Proxy-Authorization", *value)) {
      proxyAuthentication_ = record->authentication;
      proxyCredentials_ = record->credentials;
      proxyAuthenticationScheme_ = record->authenticationScheme;
    } else {
      store.removeProxyAuthenticationCredentials(record->credentials);
    }
  }
}

// The proxy is looked up once per request; a redirect or a retry keeps it.
bool ASIHTTPRequest::chooseProxy() {
  Lock lock(cancelledLock_);
  if (proxyChosen_) return true;
  // Set before the lookup, so the answer "no proxy" is remembered too. The return value is true
  // either way; callers look at proxyHost_ or proxy_.
  proxyChosen_ = true;
  proxy_ = HttpProxySettings::proxyForUrl(url_);
  if (proxy_) {
    proxyHost_ = proxy_->hostName().toStdString();
    proxyPort_ = proxy_->port();
  }
  return true;
}

// Opening the connection.

void ASIHTTPRequest::startRequest() {
  // Opens one exchange: the first, a retry, or one with new credentials. Everything learned from
  // the previous response is cleared first, while credentials, retry counts and the chosen proxy
  // stay.
  Lock lock(cancelledLock_);
  if (cancelled_) return;
  sendLifecycleCallback(&ASIHTTPRequest::didStartSelector_, false);
  downloadComplete_ = false;
  complete_ = false;
  totalBytesRead_ = 0;
  bytesReadAtLastActivity_ = 0;
  lastBytesRead_ = 0;
  // With the count above 0, url_ is already a redirect's target, so the first address is kept.
  if (redirectCount_ == 0) originalURL_ = url_;
  // Has to come before the counters are zeroed, since withdrawUploadProgress reads
  // totalBytesSent_.
  if (lastBytesSent_ > 0) withdrawUploadProgress();
  lastBytesSent_ = 0;
  totalBytesSent_ = 0;
  uploadBufferSize_ = 0;
  contentLength_ = 0;
  responseHeaders_.clear();
  haveResponseHeaders_ = false;
  responseHead_.reset();
  rawResponseData_.clear();
  inflatedResponseData_.reset();
  inflatedChecked_ = false;
  readStreamIsScheduled_ = false;

  // The body stream is made anew on each opening, so a retry or a 307 sends it again.
  postBodyReadStream_.reset();
  if (shouldStreamPostDataFromDisk_ && !postBodyFilePath_.empty() &&
      std::filesystem::exists(postBodyFilePath_))
    postBodyReadStream_ = ASIInputStream::inputStreamWithFileAtPath(postBodyFilePath_, this);
  else if (!postBody_.isEmpty())
    postBodyReadStream_ = ASIInputStream::inputStreamWithData(postBody_, this);

  // The proxy is part of the route, so it is settled before chooseConnection compares routes.
  chooseProxy();
  readStream_ = HttpReadStream::create(*request_, postBodyReadStream_,
                                       postBodyReadStream_ ? int64_t(postLength_) : 0);
  chooseConnection();

  // The request owns the stream and the stream holds this callback; a shared pointer here would
  // form a cycle and keep both alive.
  std::weak_ptr<ASIHTTPRequest> weak = weak_from_this();
  readStream_->setClient([weak](HttpReadStream::Event event) {
    if (auto self = weak.lock()) self->handleNetworkEvent(event);
  });
  HttpConnectionPool::shared().adjustRunningRequestCount(1);
  readStreamIsScheduled_ = true;
  // Gives the upload watch its starting time. It is set again after the stream is opened, so time
  // spent opening does not count as inactivity.
  lastActivityTime_ = HttpConnectionPool::now();
  downloadWatch_.stop();
  uploadWatch_.stop();
  if (postBodyReadStream_)
    uploadWatch_.start(transferLimits_, lastActivityTime_, int64_t(postLength_));
  readStream_->open(connectionInfo_->connection);
  resetUploadProgress();
  if (shouldResetDownloadProgress_)
    sendProgress(false, [](ASIProgressDelegate& d, ASIHTTPRequest&) { d.setDoubleValue(0.0); });
  lastActivityTime_ = HttpConnectionPool::now();
  startStatusTimer();
}

void ASIHTTPRequest::chooseConnection() {
  Lock lock(cancelledLock_);
  auto& pool = HttpConnectionPool::shared();
  pool.expirePersistentConnections();
  // Host, port, use of TLS and proxy together decide whether a connection can serve this request.
  HttpRoute route{url_.host(), HttpRequestMessage::effectivePort(url_),
                  url_.scheme().toLower() == "https", proxy_};
  std::lock_guard poolLock(pool.lock());
  if (!shouldAttemptPersistentConnection_) {
    connectionInfo_.reset();
    auto record = std::make_shared<HttpConnectionRecord>();
    record->connection = HttpConnection::makeShared(route);
    connectionInfo_ = record; // private to this request: never in the pool
    return;
  }
  // Drawn from the pool once; retries and redirects keep the same number.
  if (!requestID_) requestID_ = pool.nextRequestID();
  connectionInfo_ = pool.recordForRequest(connectionInfo_, url_, *requestID_);
  // A record made for another route (the proxy settings changed) gets a connection of its own.
  if (!connectionInfo_->connection || !(connectionInfo_->connection->route() == route))
    connectionInfo_->connection = HttpConnection::makeShared(route);
}

// Upload progress.

void ASIHTTPRequest::measureUpload() {
  // Moves the previous total to lastBytesSent_, so the difference is what went out since the last
  // measurement. Only growth counts as activity, which lets a stalled upload time out.
  if (!readStream_ || postLength_ == 0) return;
  lastBytesSent_ = totalBytesSent_;
  totalBytesSent_ = uint64_t(readStream_->bodyBytesWritten());
  if (totalBytesSent_ > lastBytesSent_) lastActivityTime_ = HttpConnectionPool::now();
}

void ASIHTTPRequest::updateProgressIndicators() {
  // With accurate progress every call reports; otherwise reporting waits for the end of the
  // response.
  if (showAccurateProgress_ || (complete_ && !updatedProgress_)) {
    updateUploadProgress();
    updateDownloadProgress();
  }
}

void ASIHTTPRequest::updateUploadProgress() {
  if (cancelled_ || totalBytesSent_ == 0) return;
  if (uploadBufferSize_ == 0 && totalBytesSent_ != postLength_) {
    // The first amount measured is what the system took into its send buffer, not what left.
    uploadBufferSize_ = totalBytesSent_;
    const int64_t buffer = int64_t(uploadBufferSize_);
    sendProgress(true, [buffer](ASIProgressDelegate& d, ASIHTTPRequest& r) {
      d.requestIncrementUploadSizeBy(r, -buffer);
    });
  }
  int64_t amount = 1;
  if (showAccurateProgress_) {
    // The first partial measurement has just been set aside as buffer, so there is nothing to
    // report yet. A body that went out whole in the first measurement passes and is reported in
    // full.
    if (totalBytesSent_ != postLength_ && lastBytesSent_ == 0) return;
    amount = int64_t(totalBytesSent_) - int64_t(lastBytesSent_);
    if (amount == 0) return;
  } else {
    updatedProgress_ = true;
  }
  // With 1000 bytes to send and 300 measured first, the buffer is 300 and 700 remain. At 650 sent
  // the amount is 350 and the value (650 - 300) / 700 = 0.5.
  const double total = double(postLength_) - double(uploadBufferSize_);
  const double value =
      total > 0 ? (double(totalBytesSent_) - double(uploadBufferSize_)) / total : 1.0;
  sendProgress(true, [amount, value](ASIProgressDelegate& d, ASIHTTPRequest& r) {
    d.requestDidSendBytes(r, amount);
    d.setDoubleValue(value);
  });
}

void ASIHTTPRequest::updateDownloadProgress() {
  if (cancelled_) return;
  int64_t amount = 1;
  if (showAccurateProgress_) {
    // Reports what is new since the last call: with totals of 250 and then 600 out of 1000, the
    // amounts are 250 and 350 and the values 0.25 and 0.6.
    amount = int64_t(totalBytesRead_) - int64_t(lastBytesRead_);
    if (amount == 0) return;
  }
  lastBytesRead_ = totalBytesRead_;
  // An unknown or zero length would mean dividing by zero, so it is shown as done.
  const double value = contentLength_ > 0 ? double(totalBytesRead_) / double(contentLength_) : 1.0;
  sendProgress(false, [amount, value](ASIProgressDelegate& d, ASIHTTPRequest& r) {
    d.requestDidReceiveBytes(r, amount);
    d.setDoubleValue(value);
  });
}

void ASIHTTPRequest::resetUploadProgress() {
  if (!shouldResetUploadProgress_) return;
  // Announces the size in the unit updateUploadProgress later reports: bytes with accurate
  // progress, otherwise one step for the whole body.
  const int64_t size = showAccurateProgress_ ? int64_t(postLength_) : 1;
  sendProgress(true, [size](ASIProgressDelegate& d, ASIHTTPRequest& r) {
    d.requestIncrementUploadSizeBy(r, size);
    d.setDoubleValue(0.0);
  });
}

void ASIHTTPRequest::withdrawUploadProgress() {
  const int64_t sent = int64_t(totalBytesSent_);
  sendProgress(true, [sent](ASIProgressDelegate& d, ASIHTTPRequest& r) {
    // A negative amount takes back what the broken-off exchange reported, as the body is about to
    // be sent again from the start.
    d.requestDidSendBytes(r, -sent);
    d.setDoubleValue(0.0);
  });
}

} // namespace web
