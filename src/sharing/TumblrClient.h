#pragma once

#include "sharing/TumblrClientDelegate.h"

#include "web/ASIFormDataRequest.h"
#include "web/ASIHTTPRequestDelegate.h"
#include "web/ASIProgressDelegate.h"
#include "web/OADataFetcher.h"
#include "web/OARequestParameter.h"
#include "web/OAToken.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sharing {

// Tumblr's sign-in and blog interface over the HTTP client, signed with OAuth 1.0a: the
// request and access tokens of the browser sign-in, the account's blogs and photo posts.
// One request at a time; a new one, cancel() or the client's end silences the one before.
class TumblrClient : private web::ASIHTTPRequestDelegate, private web::ASIProgressDelegate {
public:
  static constexpr const char* kConsumerKey = "Wc8Tq3Lm7Zx2Pv9Rk4Nb6Hs1Gd5Fy0Ja3Ue8Ko2Mi7Xt4Qw9Lz";
  static constexpr const char* kConsumerSecret =
      "Rb2Yk7Vn4Qp9Ls3Hd8Zc1Mx6Tw5Gf0Je7Ua2Nk9Pi4Xo3Wr8Sq";
  static constexpr const char* kCallbackURL = "lumiscope://callback";
  static constexpr const char* kBlogDomain = ".tumblr.com";

  explicit TumblrClient(TumblrClientDelegate* delegate) : delegate_(delegate) {}
  ~TumblrClient() override;
  TumblrClient(const TumblrClient&) = delete;
  TumblrClient& operator=(const TumblrClient&) = delete;

  void setDelegate(TumblrClientDelegate* delegate) { delegate_ = delegate; }
  const std::optional<web::OAToken>& accessToken() const { return accessToken_; }
  void setAccessToken(std::optional<web::OAToken> token) { accessToken_ = std::move(token); }
  bool isRunning() const;

  void fetchRequestToken();
  // The page where the user lets the program post.
  static std::string authorizationURL(const web::OAToken& requestToken);
  void fetchAccessToken(const web::OAToken& requestToken, const std::string& verifier);
  void fetchBlogs();
  void postPhoto(const std::string& blogName, const std::string& caption, const QByteArray& jpeg);
  void cancel();

  // Reads "the callback address followed by ? and its query" for the token and verifier (both
  // still percent-encoded).
  static bool extractFromCallbackURL(const std::string& url, std::string* requestToken,
                                     std::string* verifier);
  // Only names that are a host label can go into an address's path.
  static bool isUsableBlogName(const std::string& name);
  // The blogs of a "v2/user/info" answer; blogs without a usable name are left out.
  static std::vector<TumblrBlog> blogsFromUserInfo(const std::string& body);

private:
  enum class Kind { Blogs, Post };

  void fetchToken(const std::string& path, std::optional<web::OAToken> token,
                  const std::vector<web::OARequestParameter>& parameters, bool access);
  void tokenArrived(const web::OAServiceTicket& ticket, const QByteArray& data, bool access);
  std::shared_ptr<web::ASIFormDataRequest>
  signedFormRequest(const QUrl& url, const std::vector<web::OARequestParameter>& parameters);
  void start(Kind kind, std::shared_ptr<web::ASIFormDataRequest> request);
  void drop();
  void fail(TumblrFailure::Kind kind, std::string message);

  void requestFinished(web::ASIHTTPRequest& request) override;
  void requestFailed(web::ASIHTTPRequest& request) override;
  void requestDidSendBytes(web::ASIHTTPRequest& request, int64_t bytes) override;

  TumblrClientDelegate* delegate_;
  std::optional<web::OAToken> accessToken_;
  std::unique_ptr<web::OADataFetcher> fetcher_;
  std::shared_ptr<web::ASIFormDataRequest> request_;
  Kind kind_ = Kind::Blogs;
  uint64_t sentBytes_ = 0;
};

} // namespace sharing
