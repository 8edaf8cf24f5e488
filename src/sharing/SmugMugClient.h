#pragma once

#include "sharing/ServiceReplyReader.h"
#include "sharing/SmugMugClientDelegate.h"

#include "web/ASIHTTPRequest.h"
#include "web/ASIProgressDelegate.h"
#include "web/OARequestParameter.h"
#include "web/OAToken.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sharing {

// SmugMug's sign-in, album list and upload over the HTTP client, signed with OAuth 1.0a: the
// request and access tokens of the browser sign-in (the callback is "lumiscope://callback"),
// the signed-in user with their albums, and one photo into an album. Any status of 400 or
// more is a failure carrying the service's own message when it sends one. One request at a
// time; a new one, cancel() or the client's end silences the one before.
class SmugMugClient : private web::ASIProgressDelegate {
public:
  static constexpr const char* kCallbackURL = "lumiscope://callback";

  SmugMugClient(std::string apiKey, std::string apiSecret, SmugMugClientDelegate* delegate);
  ~SmugMugClient() override;
  SmugMugClient(const SmugMugClient&) = delete;
  SmugMugClient& operator=(const SmugMugClient&) = delete;

  void setDelegate(SmugMugClientDelegate* delegate) { delegate_ = delegate; }
  const std::optional<web::OAToken>& accessToken() const { return accessToken_; }
  void setAccessToken(std::optional<web::OAToken> token) { accessToken_ = std::move(token); }
  bool isRunning() const { return request_ != nullptr; }

  void fetchRequestToken();
  // The page where the user lets the program add photos.
  static std::string authorizationURL(const web::OAToken& requestToken);
  void fetchAccessToken(const web::OAToken& requestToken, const std::string& verifier);
  // The signed-in user, then their albums.
  void fetchAlbums();
  void uploadPhoto(const std::string& albumUri, const std::string& title,
                   const std::string& fileName, const QByteArray& jpeg);
  void cancel();

  // Reads "the callback address followed by ? and its query" for the token and verifier
  // (both percent-decoded).
  static bool extractFromCallbackURL(const std::string& url, std::string* requestToken,
                                     std::string* verifier);
  // The albums of an albums answer, in its order; entries without a title or an address
  // are left out.
  static std::vector<SmugMugAlbum> albumsFromReply(const std::string& body);
  // The service's words in an error answer, if any.
  static std::optional<std::string> serviceMessage(const std::string& body);

private:
  enum class Kind { RequestToken, AccessToken, User, Albums, Upload };

  void fetchToken(Kind kind, const std::string& path,
                  const std::vector<web::OARequestParameter>& parameters);
  void getJSON(Kind kind, const std::string& path);
  void start(Kind kind, std::shared_ptr<web::ASIHTTPRequest> request);
  void fail(SmugMugFailure::Kind kind, std::string message);
  void replyArrived(const ServiceReplyReader::Reply& reply);
  void requestFailed(const foundation::Error& error);
  void tokenArrived(const std::string& body);
  void userArrived(const std::string& body);
  void uploadAnswered(const std::string& body);
  web::OAToken signingToken() const;

  void requestDidSendBytes(web::ASIHTTPRequest& request, int64_t bytes) override;

  std::string apiKey_;
  std::string apiSecret_;
  SmugMugClientDelegate* delegate_;
  std::optional<web::OAToken> accessToken_;
  std::optional<web::OAToken> requestToken_;
  std::string userName_;
  Kind kind_ = Kind::User;
  std::shared_ptr<web::ASIHTTPRequest> request_;
  uint64_t sentBytes_ = 0;
  ServiceReplyReader replyReader_{
      [this](web::ASIHTTPRequest&, const ServiceReplyReader::Reply& r) { replyArrived(r); },
      [this](web::ASIHTTPRequest&, const foundation::Error& e) { requestFailed(e); }};
};

} // namespace sharing
