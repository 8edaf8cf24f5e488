#pragma once

#include "sharing/OFFlickrAPIContext.h"
#include "sharing/OFFlickrAPIRequestDelegate.h"

#include "web/ASIHTTPRequest.h"
#include "web/OARequestParameter.h"

#include <QByteArray>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sharing {

// One Flickr request at a time over the HTTP client, signed with OAuth 1.0a: the request and
// access tokens of the sign-in, REST calls and photo uploads. Replies of the REST and upload
// interfaces are XML; a status of 400 or more, or a reply whose "stat" is not "ok", is a
// failure carrying the service's message.
class OFFlickrAPIRequest : private web::ASIHTTPRequestDelegate, private web::ASIProgressDelegate {
public:
  static constexpr const char* kErrorDomain = "FlickrAPIErrorDomain";
  enum ErrorCode {
    ReplyNotUnderstood = 1,
    HTTPStatusError = 2,
    ServiceError = 3,
    ServerUnavailable = 4 // a status of 500 or more
  };

  explicit OFFlickrAPIRequest(OFFlickrAPIContext& context) : context_(context) {}
  ~OFFlickrAPIRequest() override;
  OFFlickrAPIRequest(const OFFlickrAPIRequest&) = delete;
  OFFlickrAPIRequest& operator=(const OFFlickrAPIRequest&) = delete;

  void setDelegate(OFFlickrAPIRequestDelegate* delegate) { delegate_ = delegate; }
  void setRequestTimeoutInterval(double seconds) { timeoutSeconds_ = seconds; }
  const std::string& sessionInfo() const { return sessionInfo_; }
  void setSessionInfo(std::string info) { sessionInfo_ = std::move(info); }
  bool isRunning() const { return request_ != nullptr; }

  void fetchOAuthRequestTokenWithCallbackURL(const std::string& callbackURL);
  void fetchOAuthAccessTokenWithRequestToken(const std::string& requestToken,
                                             const std::string& verifier);
  void callAPIMethodWithGET(const std::string& method,
                            const std::map<std::string, std::string>& arguments);
  void uploadImageStream(const QByteArray& imageData, const std::string& suggestedFilename,
                         const std::string& MIMEType,
                         const std::vector<std::pair<std::string, std::string>>& arguments);
  // Stops the request in flight; the delegate hears nothing of it.
  void cancel();

  // Reads "a callback address followed by ? and its query" for the token and verifier.
  static bool OFExtractOAuthCallback(const std::string& callbackURL, const std::string& baseURL,
                                     std::string* requestToken, std::string* verifier);
  // Whether Flickr turned the request down (as against a network or server fault that may
  // pass).
  static bool isRefusal(const foundation::Error& error);
  // The content of a reply's root element, or the service's failure.
  static std::optional<foundation::Value> responseFromXML(const QByteArray& xml,
                                                          foundation::Error* error);

private:
  enum class Kind { RequestToken, AccessToken, Method, Upload };

  void startTokenRequest(Kind kind, const std::string& path,
                         const std::vector<web::OARequestParameter>& parameters);
  void start(Kind kind, std::shared_ptr<web::ASIHTTPRequest> request);
  void finishTokenRequest(Kind kind, const QByteArray& body);
  void fail(foundation::Error error);
  void drop();

  void requestFinished(web::ASIHTTPRequest& request) override;
  void requestFailed(web::ASIHTTPRequest& request) override;
  void requestDidSendBytes(web::ASIHTTPRequest& request, int64_t bytes) override;

  OFFlickrAPIContext& context_;
  OFFlickrAPIRequestDelegate* delegate_ = nullptr;
  double timeoutSeconds_ = 10;
  std::string sessionInfo_;
  Kind kind_ = Kind::Method;
  std::shared_ptr<web::ASIHTTPRequest> request_;
  uint64_t sentBytes_ = 0;
};

} // namespace sharing
