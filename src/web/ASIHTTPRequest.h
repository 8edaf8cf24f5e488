#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/RecursiveLock.h"
#include "web/ASIHTTPRequestDelegate.h"
#include "web/ASIProgressDelegate.h"
#include "web/http/HttpAuthentication.h"
#include "web/http/HttpConnectionPool.h"
#include "web/http/HttpCookie.h"
#include "web/http/HttpHeaderFields.h"
#include "web/http/HttpReadStream.h"
#include "web/http/HttpRequestMessage.h"
#include "web/http/HttpResponseHead.h"
#include "web/http/HttpTransferLimits.h"
#include "web/http/HttpTransferWatch.h"

#include <QByteArray>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFile;
class QTimer;

namespace web {

class ASIInputStream;

// One HTTP request: configured by its caller, queued on the shared queue (at most four
// run at once), run on the one network thread, and reported to its delegate on the main
// thread. Every request ends exactly once, with requestFinished (any status code but a
// redirect that was not followed) or requestFailed (an error in "ASIHTTPRequestErrorDomain").
//
// Thread rules: the caller configures the request before startAsynchronous; cancel may
// be called from any thread at any time, inside a callback too. The request's own lock
// is held through each step of the network thread and by cancel.
class ASIHTTPRequest : public std::enable_shared_from_this<ASIHTTPRequest> {
public:
  static constexpr const char* kErrorDomain = "ASIHTTPRequestErrorDomain";
  enum ErrorType {
    ConnectionFailureErrorType = 1,
    RequestTimedOutErrorType = 2,
    AuthenticationErrorType = 3,
    RequestCancelledErrorType = 4,
    UnableToCreateRequestErrorType = 5,
    InternalErrorWhileBuildingRequestType = 6,
    InternalErrorWhileApplyingCredentialsType = 7,
    FileManagementError = 8,
    TooMuchRedirectionErrorType = 9,
    UnhandledExceptionError = 10,
    // A redirect that is not followed (no "Location", another scheme, https to http).
    RedirectRefusedErrorType = 11,
  };
  enum AuthenticationState {
    NoAuthenticationNeeded = 0,
    AuthenticationNeeded = 1,
    ProxyAuthenticationNeeded = 2
  };
  using Selector = void (ASIHTTPRequestDelegate::*)(ASIHTTPRequest&);

  static std::shared_ptr<ASIHTTPRequest> requestWithURL(const QUrl& url);
  virtual ~ASIHTTPRequest();
  ASIHTTPRequest(const ASIHTTPRequest&) = delete;
  ASIHTTPRequest& operator=(const ASIHTTPRequest&) = delete;

  // Class-wide settings and helpers.
  static double defaultTimeOutSeconds() { return 10.0; }
  static std::optional<std::string> defaultUserAgentString();
  // Nothing when the bytes do not inflate (or would inflate beyond the cap).
  static std::optional<QByteArray> uncompressZippedData(const QByteArray& compressed);
  static std::string base64forData(const QByteArray& data);

  void startAsynchronous();
  void cancel();
  // For an owner that goes away or starts another request: nothing of this request reaches
  // its delegates any more, and it stops.
  void clearDelegatesAndCancel();

  // Callers.
  ASIHTTPRequestDelegate* delegate();
  void setDelegate(ASIHTTPRequestDelegate* delegate);
  ASIProgressDelegate* uploadProgressDelegate();
  void setUploadProgressDelegate(ASIProgressDelegate* delegate);
  ASIProgressDelegate* downloadProgressDelegate();
  void setDownloadProgressDelegate(ASIProgressDelegate* delegate);
  void setDidStartSelector(Selector s);
  void setDidReceiveResponseHeadersSelector(Selector s);
  void setDidFinishSelector(Selector s);
  void setDidFailSelector(Selector s);

  // Settings.
  QUrl url();
  void setURL(const QUrl& url);
  QUrl originalURL();
  std::string requestMethod();
  void setRequestMethod(const std::string& method);
  void addRequestHeader(const std::string& name, const std::string& value);
  HttpHeaderMap requestHeaders();
  void setRequestHeaders(const HttpHeaderMap& headers);
  double timeOutSeconds();
  void setTimeOutSeconds(double seconds);
  // How slow an upload or a response body may be, however regularly it moves.
  HttpTransferLimits transferLimits();
  void setTransferLimits(const HttpTransferLimits& limits);
  bool shouldAttemptPersistentConnection();
  void setShouldAttemptPersistentConnection(bool value);
  double persistentConnectionTimeoutSeconds();
  void setPersistentConnectionTimeoutSeconds(double seconds);
  bool shouldRedirect();
  void setShouldRedirect(bool value);
  bool allowCompressedResponse();
  void setAllowCompressedResponse(bool value);
  bool useCookiePersistence();
  void setUseCookiePersistence(bool value);
  bool useSessionPersistence();
  void setUseSessionPersistence(bool value);
  bool shouldPresentCredentialsBeforeChallenge();
  void setShouldPresentCredentialsBeforeChallenge(bool value);
  bool showAccurateProgress();
  void setShowAccurateProgress(bool value);
  std::string defaultResponseEncoding();
  void setDefaultResponseEncoding(const std::string& ianaName);
  std::vector<HttpCookie> requestCookies();
  void setRequestCookies(std::vector<HttpCookie> cookies);
  std::string username();
  void setUsername(const std::string& value);
  std::string password();
  void setPassword(const std::string& value);
  std::string proxyUsername();
  void setProxyUsername(const std::string& value);
  std::string proxyPassword();
  void setProxyPassword(const std::string& value);
  std::string proxyHost();
  int proxyPort();

  // The body.
  void appendPostData(const QByteArray& data);
  void setPostBody(const QByteArray& data);
  QByteArray postBody();
  bool shouldStreamPostDataFromDisk();
  void setShouldStreamPostDataFromDisk(bool value);
  std::string postBodyFilePath();
  uint64_t postLength();
  // Finishes the body once (the method becomes POST for a body on GET, DELETE or HEAD;
  // "Content-Length" is added). Subclasses write their body first and then call this.
  virtual void buildPostBody();

  // Results.
  std::optional<foundation::Error> error();
  std::optional<foundation::Error> underlyingError();
  int responseStatusCode();
  std::string responseStatusMessage();
  HttpHeaderMap responseHeaders();
  std::vector<HttpCookie> responseCookies();
  std::string responseEncoding();
  bool isResponseCompressed();
  QByteArray rawResponseData();
  std::optional<QByteArray> responseData();
  std::optional<std::string> responseString();
  uint64_t contentLength();
  uint64_t totalBytesRead();
  uint64_t totalBytesSent();
  int redirectCount();
  unsigned retryCount();
  unsigned authenticationRetryCount();
  std::string authenticationScheme();
  std::optional<std::string> authenticationRealm();
  int authenticationNeeded();

  // Lifecycle.
  bool isExecuting();
  bool isFinished();
  bool isCancelled();
  bool complete();
  // Set once the request's final callback ran (its delegate knows the outcome).
  bool hasEnded();

protected:
  ASIHTTPRequest();
  virtual void initWithURL(const QUrl& url);

  template <typename T> static std::shared_ptr<T> make(const QUrl& url) {
    std::shared_ptr<T> request(new T);
    request->initWithURL(url);
    return request;
  }

  void setupPostBody();
  void setHaveBuiltPostBody(bool value);
  bool haveBuiltPostBody();
  // The request's own lock, for subclasses that keep state of their own.
  foundation::RecursiveLock& cancelledLock() { return cancelledLock_; }

private:
  friend class HttpOperationQueue;

  void start();
  void main();
  void startRequest();
  void buildRequestHeaders();
  void applyCookieHeader();
  void applyAuthorizationHeader();
  bool chooseProxy();
  void chooseConnection();
  void startStatusTimer();
  void stopStatusTimer();
  void updateStatus();
  void checkRequestStatus();
  bool shouldTimeOut();
  std::optional<std::string> transferTooSlow();
  void startDownloadWatch();
  void handleNetworkEvent(HttpReadStream::Event event);
  void handleBytesAvailable();
  void handleStreamComplete();
  void handleStreamError();
  bool retryUsingNewConnection();
  void readResponseHeaders();
  void noteActivity();
  void parseStringEncodingFromHeaders();
  void decideRedirect();
  void decideConnectionReuse();
  void performRedirect();
  void attemptToApplyCredentialsAndResume();
  void attemptToApplyProxyCredentialsAndResume();
  void answerChallenge(bool proxy);
  bool applyCredentials(const HttpCredentialsRef& credentials, bool proxy);
  HttpCredentialsRef findCredentials(bool proxy);
  HttpCredentialsRef findSessionCredentials(bool proxy);
  void failChallenge(int code, bool proxy);
  void failWithError(foundation::Error error, std::optional<foundation::Error> underlying = {});
  void markAsFinished();
  void cancelLoad();
  void destroyReadStream();
  void removePostDataFile(bool reportFailure);
  void closePostBodyWriteStream();
  void measureUpload();
  void updateProgressIndicators();
  void updateUploadProgress();
  void updateDownloadProgress();
  void resetUploadProgress();
  void withdrawUploadProgress();

  void sendLifecycleCallback(Selector ASIHTTPRequest::*field, bool endsRequest);
  void sendProgress(bool upload, std::function<void(ASIProgressDelegate&, ASIHTTPRequest&)> call);
  void runOnMainThread(std::function<void()> fn);
  static foundation::Error makeError(int code, std::string message);

  foundation::RecursiveLock cancelledLock_;

  // Configuration.
  QUrl url_;
  QUrl originalURL_;
  std::string requestMethod_ = "GET";
  HttpHeaderMap requestHeaders_;
  bool callerSetUserAgent_ = false;
  double timeOutSeconds_ = defaultTimeOutSeconds();
  bool shouldAttemptPersistentConnection_ = true;
  double persistentConnectionTimeoutSeconds_ = 60.0;
  bool shouldPresentCredentialsBeforeChallenge_ = true;
  bool shouldRedirect_ = true;
  bool showAccurateProgress_ = true;
  bool shouldResetDownloadProgress_ = true;
  bool shouldResetUploadProgress_ = true;
  bool allowCompressedResponse_ = true;
  std::string defaultResponseEncoding_ = "ISO-8859-1";
  bool useSessionPersistence_ = true;
  bool useCookiePersistence_ = true;
  std::vector<HttpCookie> requestCookies_;
  std::string username_, password_, domain_;
  std::string proxyUsername_, proxyPassword_, proxyDomain_;
  std::string proxyHost_;
  int proxyPort_ = 0;
  std::optional<QNetworkProxy> proxy_;
  bool proxyChosen_ = false;

  ASIHTTPRequestDelegate* delegate_ = nullptr;
  ASIProgressDelegate* uploadProgressDelegate_ = nullptr;
  ASIProgressDelegate* downloadProgressDelegate_ = nullptr;
  Selector didStartSelector_ = &ASIHTTPRequestDelegate::requestStarted;
  Selector didReceiveResponseHeadersSelector_ =
      &ASIHTTPRequestDelegate::requestReceivedResponseHeaders;
  Selector didFinishSelector_ = &ASIHTTPRequestDelegate::requestFinished;
  Selector didFailSelector_ = &ASIHTTPRequestDelegate::requestFailed;

  // Lifecycle.
  bool complete_ = false;
  bool inProgress_ = false;
  bool cancelled_ = false;
  bool queued_ = false;
  bool finished_ = false; // the finishing step ran
  bool ended_ = false;    // the final callback ran (main thread)
  std::optional<foundation::Error> error_;
  std::optional<foundation::Error> underlyingError_;
  QTimer* statusTimer_ = nullptr; // network thread
  double lastActivityTime_ = 0.0;
  // A body that trickles in does not keep the request alive: what arrives counts as
  // activity only once this much has come since the last time it counted, so the body
  // must keep up this much per time-out interval.
  static constexpr uint64_t kLeastBodyBytesPerTimeOut = 1024;
  uint64_t bytesReadAtLastActivity_ = 0;
  // Nor does one that keeps just above that pace: uploads and bodies are held to limits of
  // their own.
  HttpTransferLimits transferLimits_;
  HttpTransferWatch uploadWatch_;
  HttpTransferWatch downloadWatch_;
  unsigned retryCount_ = 0;
  int redirectCount_ = 0;
  bool needsRedirect_ = false;
  bool redirectRefused_ = false;
  bool downloadComplete_ = false;

  // Sending.
  std::optional<HttpRequestMessage> request_;
  bool haveBuiltRequestHeaders_ = false;
  QByteArray postBody_;
  bool shouldStreamPostDataFromDisk_ = false;
  std::string postBodyFilePath_;
  bool didCreateTemporaryPostDataFile_ = false;
  std::unique_ptr<QFile> postBodyWriteStream_;
  uint64_t postLength_ = 0;
  bool haveBuiltPostBody_ = false;
  std::shared_ptr<ASIInputStream> postBodyReadStream_;
  uint64_t totalBytesSent_ = 0;
  uint64_t lastBytesSent_ = 0;
  uint64_t uploadBufferSize_ = 0;
  bool updatedProgress_ = false;

  // Receiving.
  std::shared_ptr<HttpReadStream> readStream_;
  bool readStreamIsScheduled_ = false;
  std::optional<HttpResponseHead> responseHead_;
  HttpHeaderMap responseHeaders_;
  bool haveResponseHeaders_ = false;
  int responseStatusCode_ = 0;
  std::string responseStatusMessage_;
  std::vector<HttpCookie> responseCookies_;
  QByteArray rawResponseData_;
  std::optional<QByteArray> inflatedResponseData_;
  bool inflatedChecked_ = false;
  uint64_t contentLength_ = 0;
  uint64_t totalBytesRead_ = 0;
  uint64_t lastBytesRead_ = 0;
  std::string responseEncoding_ = "ISO-8859-1";
  int authenticationNeeded_ = NoAuthenticationNeeded;
  std::shared_ptr<HttpAuthentication> requestAuthentication_, proxyAuthentication_;
  std::string authenticationScheme_, proxyAuthenticationScheme_;
  std::optional<std::string> authenticationRealm_, proxyAuthenticationRealm_;
  HttpCredentialsRef requestCredentials_, proxyCredentials_;
  unsigned authenticationRetryCount_ = 0, proxyAuthenticationRetryCount_ = 0;
  HttpConnectionRecordRef connectionInfo_;
  bool connectionCanBeReused_ = false;
  std::optional<uint32_t> requestID_;
};

} // namespace web
