/*
 * Signs in to Tumblr with OAuth, lists the user's blogs and posts a photo, reporting each outcome
 * to the delegate. Token requests run through fetcher_ and its callbacks, while blog and photo
 * requests run through request_ with the client as its delegate. Starting either kind cancels
 * both, so one request runs at a time. The access token from the sign-in is kept and signs the
 * later requests. Failures pass through fail() with a kind that separates a withdrawn sign-in, a
 * refusal, an unreadable answer and an unreachable service.
 */
#include "sharing/TumblrClient.h"

#include "sharing/SignedRequest.h"
#include "web/OAMutableURLRequest.h"
#include "web/OAuthCallback.h"
#include "web/ServiceEndpoints.h"
#include "web/ServiceErrorMessage.h"
#include "web/StringURLEncoding.h"
#include "web/TLJsonParser.h"

#include <algorithm>
#include <regex>

namespace sharing {

namespace {

web::OAConsumer consumer() {
  return web::OAConsumer(TumblrClient::kConsumerKey, TumblrClient::kConsumerSecret);
}

QUrl endpointURL(web::ServiceEndpoints::Name root, const std::string& path) {
  // The path is appended as it stands and read as already percent-encoded, so the root must end in
  // a slash and the path must be fit for a URL.
  return QUrl::fromEncoded(QByteArray::fromStdString(web::ServiceEndpoints::value(root) + path));
}

// API requests are signed with the API host's root as realm, in plain http.
std::string apiRealm() {
  // Changes only the realm text; the request still goes to its own URL.
  QUrl root = endpointURL(web::ServiceEndpoints::TumblrApi, "");
  root.setScheme("http");
  root.setPath("/");
  return root.toString().toStdString();
}

// A null value, a missing key and an entry that is not a text all give an empty string, so callers
// can chain lookups without checking each step.
std::string stringAt(const web::JsonValue* value, const char* key) {
  const web::JsonValue* entry = value ? value->get(key) : nullptr;
  const std::string* text = entry ? entry->asString() : nullptr;
  return text ? *text : std::string();
}

// One entry of an "errors" list: a text, or an object with a detail, a title or a message.
std::string errorEntryMessage(const web::JsonValue& entry) {
  if (const std::string* text = entry.asString()) return *text;
  // The first non-empty text wins, in this order: an entry with the title "Unauthorized" and the
  // detail "Token expired" gives "Token expired".
  for (const char* key : {"detail", "title", "message"})
    if (std::string message = stringAt(&entry, key); !message.empty()) return message;
  return {};
}

// Accepts a list or a single value, which counts as a list of one. A message already collected is
// skipped, so a text that stands both at the top and inside "response" is shown once.
void collectErrorMessages(const web::JsonValue* errors, std::vector<std::string>& messages) {
  if (!errors) return;
  const size_t count = errors->isArray() ? errors->size() : 1;
  for (size_t i = 0; i < count; ++i) {
    const web::JsonValue* entry = errors->isArray() ? errors->at(i) : errors;
    std::string message = entry ? errorEntryMessage(*entry) : std::string();
    if (!message.empty() && std::find(messages.begin(), messages.end(), message) == messages.end())
      messages.push_back(std::move(message));
  }
}

// Two messages "a" and "b" become "a; b", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& messages) {
  std::string text;
  for (const std::string& message : messages)
    text += (text.empty() ? "" : "; ") + message;
  return text;
}

// The service's own words for a refusal, wherever its reply put them: its errors (at the
// top or inside "response") say why; "meta" only names the status. Else the status itself.
std::string serviceMessage(web::ASIHTTPRequest& request) {
  web::TLJsonParser parser;
  if (std::optional<std::string> body = request.responseString()) {
    if (std::optional<web::JsonValue> reply = parser.objectWithString(*body)) {
      std::vector<std::string> messages;
      collectErrorMessages(reply->get("errors"), messages);
      if (const web::JsonValue* response = reply->get("response"))
        collectErrorMessages(response->get("errors"), messages);
      // An empty result from fitToShow() moves on to the next source, so the errors give way to
      // "meta" and that to the status line, such as "HTTP 503". A body that cannot be parsed goes
      // straight to the status line.
      if (std::string why = web::ServiceErrorMessage::fitToShow(joined(messages)); !why.empty())
        return why;
      const std::string status = stringAt(reply->get("meta"), "msg");
      if (std::string shown = web::ServiceErrorMessage::fitToShow(status); !shown.empty())
        return shown;
    }
  }
  return "HTTP " + std::to_string(request.responseStatusCode());
}

bool isCancellation(const std::optional<foundation::Error>& error) {
  // The domain is compared too, because the same code number may mean something else in another
  // domain.
  return error && error->domain == web::ASIHTTPRequest::kErrorDomain &&
         error->code == web::ASIHTTPRequest::RequestCancelledErrorType;
}

} // namespace

TumblrClient::~TumblrClient() {
  // Cleared before cancel(), so that nothing can be reported to the delegate during destruction.
  delegate_ = nullptr;
  cancel();
}

bool TumblrClient::isRunning() const {
  // Either transport may be busy: request_ for blogs and posts, fetcher_ for tokens.
  return request_ || (fetcher_ && fetcher_->isFetching());
}

void TumblrClient::cancel() {
  drop();
  if (fetcher_) fetcher_->cancel();
}

void TumblrClient::drop() {
  if (!request_) return;
  // The request loses its delegates as it is cancelled, so a dropped request ends without an
  // answer or a failure.
  request_->clearDelegatesAndCancel();
  request_.reset();
}

void TumblrClient::fail(TumblrFailure::Kind kind, std::string message) {
  if (delegate_) delegate_->tumblrClientDidFail(*this, TumblrFailure{kind, std::move(message)});
}

// ---- sign-in ---------------------------------------------------------------------------------

void TumblrClient::fetchRequestToken() {
  fetchToken("oauth/request_token", std::nullopt, {}, false);
}

std::string TumblrClient::authorizationURL(const web::OAToken& requestToken) {
  return web::ServiceEndpoints::value(web::ServiceEndpoints::TumblrSite) +
         "oauth/authorize?oauth_token=" +
         web::encodedURLParameterString(requestToken.key().value_or(""));
}

void TumblrClient::fetchAccessToken(const web::OAToken& requestToken, const std::string& verifier) {
  // The verifier proves the user's consent, and the request token ties the exchange to the sign-in
  // that was opened in the browser.
  fetchToken("oauth/access_token", requestToken,
             {web::OARequestParameter("oauth_verifier", verifier)}, true);
}

void TumblrClient::fetchToken(const std::string& path, std::optional<web::OAToken> token,
                              const std::vector<web::OARequestParameter>& parameters, bool access) {
  // Ends whatever is running before fetcher_ is replaced below.
  cancel();
  auto request = std::make_shared<web::OAMutableURLRequest>(
      endpointURL(web::ServiceEndpoints::TumblrSite, path), consumer(), std::move(token));
  request->setHTTPMethod("POST");
  if (!parameters.empty()) request->setParameters(parameters);
  fetcher_ = std::make_unique<web::OADataFetcher>();
  fetcher_->fetchDataWithRequest(
      request,
      [this, access](const web::OAServiceTicket& ticket, const QByteArray& data) {
        tokenArrived(ticket, data, access);
      },
      [this](const web::OAServiceTicket&, const foundation::Error& error) {
        fail(TumblrFailure::Unreachable, error.message);
      });
}

void TumblrClient::tokenArrived(const web::OAServiceTicket& ticket, const QByteArray& data,
                                bool access) {
  const web::OAToken token = web::OAToken::initWithHTTPResponseBody(data.toStdString());
  // The ticket is judged before the token, so a refusal is not reported as an unreadable answer.
  if (!ticket.didSucceed()) {
    fail(TumblrFailure::Refused, "Tumblr refused the sign-in.");
    return;
  }
  // The two steps ask for different things: an access token must be valid as a whole, while a
  // request token needs only a non-empty key.
  if (access ? !token.isValid() : (!token.key() || token.key()->empty())) {
    fail(TumblrFailure::NotUnderstood, "The sign-in answer from Tumblr could not be read.");
    return;
  }
  if (!delegate_) return;
  if (access) {
    // Stored before the delegate is told, so a blog request started from that callback is already
    // signed with it.
    accessToken_ = token;
    delegate_->tumblrClientDidObtainAccessToken(*this, token);
  } else {
    delegate_->tumblrClientDidObtainRequestToken(*this, token);
  }
}

bool TumblrClient::extractFromCallbackURL(const std::string& url, std::string* requestToken,
                                          std::string* verifier) {
  return web::OAuthCallback::extract(url, kCallbackURL, web::URLQueryEscapes::Kept, requestToken,
                                     verifier);
}

// ---- blogs and posts -------------------------------------------------------------------------

bool TumblrClient::isUsableBlogName(const std::string& name) {
  static const std::regex label("[A-Za-z0-9-]{1,63}");
  // The whole name must match: "my-blog" passes, while "my.blog", "a/b" and an empty name do not.
  return std::regex_match(name, label);
}

std::vector<TumblrBlog> TumblrClient::blogsFromUserInfo(const std::string& body) {
  std::vector<TumblrBlog> blogs;
  web::TLJsonParser parser;
  std::optional<web::JsonValue> reply = parser.objectWithString(body);
  const web::JsonValue* response = reply ? reply->get("response") : nullptr;
  const web::JsonValue* user = response ? response->get("user") : nullptr;
  const web::JsonValue* list = user ? user->get("blogs") : nullptr;
  // A level missing from the answer ends here with an empty list, the same result as an account
  // without blogs.
  if (!list || !list->asArray()) return blogs;
  for (const web::JsonValue& entry : *list->asArray()) {
    TumblrBlog blog{stringAt(&entry, "name"), stringAt(&entry, "title")};
    // Left out because postPhoto() puts the name into the request's path.
    if (!isUsableBlogName(blog.blogName)) continue;
    // A blog without a title is listed under its name.
    if (blog.blogTitle.empty()) blog.blogTitle = blog.blogName;
    blogs.push_back(std::move(blog));
  }
  return blogs;
}

std::shared_ptr<web::ASIFormDataRequest>
TumblrClient::signedFormRequest(const QUrl& url,
                                const std::vector<web::OARequestParameter>& parameters) {
  // The signature covers the URL and the given parameters only. Form fields added to the returned
  // request later must be passed in here as well if they are to be signed.
  const SignedRequest signature =
      signRequest("POST", url, consumer(), accessToken_, parameters, apiRealm());
  auto request = web::ASIFormDataRequest::requestWithURL(url);
  request->addRequestHeader("Authorization", signature.authorization);
  request->setRequestMethod("POST");
  return request;
}

void TumblrClient::fetchBlogs() {
  start(Kind::Blogs,
        signedFormRequest(endpointURL(web::ServiceEndpoints::TumblrApi, "v2/user/info"), {}));
}

// The blog name enters the path unchanged, so it must be one that isUsableBlogName() accepts.
void TumblrClient::postPhoto(const std::string& blogName, const std::string& caption,
                             const QByteArray& jpeg) {
  const QUrl url =
      endpointURL(web::ServiceEndpoints::TumblrApi, "v2/blog/" + blogName + kBlogDomain + "/post");
  auto request = signedFormRequest(
      url, {web::OARequestParameter("type", "photo"), web::OARequestParameter("caption", caption)});
  // The type and caption repeat the signed parameters, and both places must carry the same values.
  // The image data is added to the form without being signed.
  request->addPostValue("photo", "type");
  request->addPostValue(caption, "caption");
  request->addData(jpeg, "Lumiscope_image.jpg", "image/jpeg", "data");
  start(Kind::Post, request);
}

void TumblrClient::start(Kind kind, std::shared_ptr<web::ASIFormDataRequest> request) {
  // Must precede the assignments below, since cancel() drops whatever request_ holds.
  cancel();
  kind_ = kind;
  sentBytes_ = 0;
  request_ = std::move(request);
  // Both delegates are set before the start, so that no progress or answer is missed.
  request_->setDelegate(this);
  request_->setUploadProgressDelegate(this);
  request_->startAsynchronous();
}

void TumblrClient::requestDidSendBytes(web::ASIHTTPRequest& request, int64_t bytes) {
  // Reports from a replaced request are ignored, and so is the progress of a blog list.
  if (&request != request_.get() || kind_ != Kind::Post) return;
  // The count may go down as well as up, but not below zero: after 500 sent bytes, a report of
  // -200 gives 300 and one of -800 gives 0.
  sentBytes_ = uint64_t(std::max<int64_t>(0, int64_t(sentBytes_) + bytes));
  if (delegate_) delegate_->tumblrClientSentBytes(*this, sentBytes_, request.postLength());
}

void TumblrClient::requestFinished(web::ASIHTTPRequest& finished) {
  if (&finished != request_.get()) return;
  // The delegate may start the next request from its callback.
  std::shared_ptr<web::ASIFormDataRequest> request = std::move(request_);
  // Moving the pointer out has emptied request_, so isRunning() is already false for the delegate,
  // while the local copy keeps the request alive for the reads below.
  request->setDelegate(nullptr);
  request->setUploadProgressDelegate(nullptr);
  const int status = request->responseStatusCode();
  // Only the blog list treats 401 as a withdrawn sign-in; for a post it is a refusal like any
  // other status from 400 up.
  if (kind_ == Kind::Blogs && status == 401) {
    fail(TumblrFailure::SignInWithdrawn, serviceMessage(*request));
    return;
  }
  if (status >= 400) {
    fail(TumblrFailure::Refused, serviceMessage(*request));
    return;
  }
  if (!delegate_) return;
  if (kind_ == Kind::Blogs)
    delegate_->tumblrClientDidListBlogs(*this,
                                        blogsFromUserInfo(request->responseString().value_or("")));
  else
    delegate_->tumblrClientDidPost(*this);
}

void TumblrClient::requestFailed(web::ASIHTTPRequest& failed) {
  if (&failed != request_.get()) return;
  std::shared_ptr<web::ASIFormDataRequest> request = std::move(request_);
  request->setDelegate(nullptr);
  request->setUploadProgressDelegate(nullptr);
  const std::optional<foundation::Error> error = request->error();
  // A cancellation ends silently, as the caller asked for it.
  if (isCancellation(error)) return;
  // An unanswered 401 ends here too: the client fails it after reading the refusal.
  const int status = request->responseStatusCode();
  if (kind_ == Kind::Blogs && status == 401) {
    fail(TumblrFailure::SignInWithdrawn, serviceMessage(*request));
    return;
  }
  // However much of the body went out, a post without the service's answer did not happen.
  if (status >= 400) {
    fail(TumblrFailure::Refused, serviceMessage(*request));
    return;
  }
  // Reached when no refusal status arrived, so the transport's own error is the best explanation
  // left.
  fail(TumblrFailure::Unreachable, error ? error->message : std::string("unknown error"));
}

} // namespace sharing
