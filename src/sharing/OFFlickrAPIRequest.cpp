/*
 * Runs one signed Flickr request at a time and reports its outcome to the delegate. The sign-in,
 * REST and upload methods sign with the credentials in the shared context, then pass through
 * start(), which replaces whatever was in flight. The HTTP client calls back into requestFinished
 * or requestFailed, which let go of the request before they report. Token answers are read as a
 * query string, the others as XML. New tokens go only to the delegate, so its side has to store
 * them in the context before the next step is signed.
 */
#include "sharing/OFFlickrAPIRequest.h"

#include "sharing/SignedFormPost.h"
#include "sharing/SignedRequest.h"

#include "web/ASIFormDataRequest.h"
#include "web/OAuthCallback.h"
#include "web/ServiceEndpoints.h"
#include "web/StringURLEncoding.h"

#include <QXmlStreamReader>

#include <cstdlib>

namespace sharing {

namespace {

// Separate from kErrorDomain because these errors carry Flickr's own code numbers, which could
// otherwise be taken for ErrorCode values; isRefusal relies on the difference.
constexpr const char* kServiceErrorDomain = "FlickrServiceErrorDomain";
// Flickr's replies are a few levels deep; anything deeper is not a reply.
constexpr size_t kMaximumXMLDepth = 32;

// The root must end in a slash, since the path is appended as it is; escapes already in the
// address are kept.
QUrl endpointURL(web::ServiceEndpoints::Name root, const std::string& path) {
  return QUrl::fromEncoded(QByteArray::fromStdString(web::ServiceEndpoints::value(root) + path));
}

foundation::Error flickrError(int code, std::string message) {
  return foundation::Error{OFFlickrAPIRequest::kErrorDomain, code, std::move(message)};
}

// A server in trouble is no verdict on the request.
foundation::Error statusError(int status) {
  return flickrError(status >= 500 ? OFFlickrAPIRequest::ServerUnavailable
                                   : OFFlickrAPIRequest::HTTPStatusError,
                     "Flickr answered with HTTP status " + std::to_string(status) + ".");
}

// A name seen once holds the child itself, and a second child of that name turns the entry into an
// array: one "photo" is a dictionary, three are an array of three. Readers of a reply must expect
// both shapes. The parent must be a dictionary, as every element built by responseFromXML is.
void addChild(foundation::Value& parent, const std::string& name, foundation::Value child) {
  foundation::Dictionary* entries = parent.asDictionary();
  auto existing = entries->find(name);
  if (existing == entries->end()) {
    entries->emplace(name, std::move(child));
  } else if (foundation::Array* list = existing->second.asArray()) {
    list->push_back(std::move(child));
  } else {
    existing->second = foundation::Array{std::move(existing->second), std::move(child)};
  }
}

// A missing entry and one that is not a string both read as empty, so callers need only one test.
std::string textAt(const foundation::Value& value, const char* key) {
  const foundation::Value* entry = value.get(key);
  const std::string* text = entry ? entry->asString() : nullptr;
  return text ? *text : std::string();
}

} // namespace

OFFlickrAPIRequest::~OFFlickrAPIRequest() {
  drop();
}

bool OFFlickrAPIRequest::OFExtractOAuthCallback(const std::string& callbackURL,
                                                const std::string& baseURL,
                                                std::string* requestToken, std::string* verifier) {
  if (!requestToken || !verifier) return false;
  return web::OAuthCallback::extract(callbackURL, baseURL, web::URLQueryEscapes::Decoded,
                                     requestToken, verifier);
}

// Keeps a stack of the open elements: a start pushes a dictionary of the attributes, an end pops
// it and hangs it into its parent. A root with stat "ok" around a photoid element containing 12
// becomes stat: "ok" and photoid: { _text: "12" }. The root's own name is dropped.
std::optional<foundation::Value> OFFlickrAPIRequest::responseFromXML(const QByteArray& xml,
                                                                     foundation::Error* error) {
  QXmlStreamReader reader(xml);
  std::vector<std::pair<std::string, foundation::Value>> open;
  std::optional<foundation::Value> root;
  while (!reader.atEnd() && !reader.hasError()) {
    switch (reader.readNext()) {
    case QXmlStreamReader::StartElement: {
      // With 32 elements open, the next nested one is refused. The raised error also ends the
      // loop.
      if (open.size() >= kMaximumXMLDepth || root) {
        reader.raiseError("unexpected element");
        break;
      }
      foundation::Value element{foundation::Dictionary{}};
      for (const QXmlStreamAttribute& attribute : reader.attributes())
        element[attribute.name().toString().toStdString()] =
            attribute.value().toString().toStdString();
      open.emplace_back(reader.name().toString().toStdString(), std::move(element));
      break;
    }
    case QXmlStreamReader::Characters:
      // Indentation between elements is skipped. Text may arrive in several pieces, so each is
      // appended to what the element already has.
      if (!reader.isWhitespace() && !open.empty()) {
        foundation::Value& text = open.back().second["_text"];
        text = (text.asString() ? *text.asString() : std::string()) +
               reader.text().toString().toStdString();
      }
      break;
    case QXmlStreamReader::EndElement: {
      auto [name, element] = std::move(open.back());
      open.pop_back();
      if (open.empty())
        root = std::move(element);
      else
        addChild(open.back().second, name, std::move(element));
      break;
    }
    default:
      break;
    }
  }
  // An empty body ends here too, as it never yields a root.
  if (reader.hasError() || !root) {
    if (error) *error = flickrError(ReplyNotUnderstood, "The reply from Flickr could not be read.");
    return std::nullopt;
  }
  if (textAt(*root, "stat") != "ok") {
    const foundation::Value* failure = root->get("err");
    std::string message = failure ? textAt(*failure, "msg") : std::string();
    // Without a readable number the code is 0.
    const int code = failure ? std::atoi(textAt(*failure, "code").c_str()) : 0;
    if (error)
      *error = foundation::Error{kServiceErrorDomain, code,
                                 message.empty() ? "Flickr refused the request." : message};
    return std::nullopt;
  }
  return root;
}

// ---- requests ----------------------------------------------------------------------------------

void OFFlickrAPIRequest::fetchOAuthRequestTokenWithCallbackURL(const std::string& callbackURL) {
  startTokenRequest(Kind::RequestToken, "oauth/request_token",
                    {web::OARequestParameter("oauth_callback", callbackURL)});
}

void OFFlickrAPIRequest::fetchOAuthAccessTokenWithRequestToken(const std::string& requestToken,
                                                               const std::string& verifier) {
  // Only the token is set here. The secret that came with the request token must already be in the
  // context, because this request is signed with it.
  context_.setOAuthToken(requestToken);
  startTokenRequest(Kind::AccessToken, "oauth/access_token",
                    {web::OARequestParameter("oauth_verifier", verifier)});
}

void OFFlickrAPIRequest::startTokenRequest(Kind kind, const std::string& path,
                                           const std::vector<web::OARequestParameter>& parameters) {
  const QUrl url = endpointURL(web::ServiceEndpoints::FlickrSite, path);
  // Stays empty for the request token, the first step, where only the application's key and secret
  // can sign.
  std::optional<web::OAToken> token;
  if (kind == Kind::AccessToken)
    token = web::OAToken(context_.OAuthToken(), context_.OAuthTokenSecret());
  start(kind, signedFormPost(url, web::OAConsumer(context_.key(), context_.sharedSecret()), token,
                             parameters));
}

void OFFlickrAPIRequest::callAPIMethodWithGET(const std::string& method,
                                              const std::map<std::string, std::string>& arguments) {
  std::vector<web::OARequestParameter> parameters{web::OARequestParameter("method", method)};
  for (const auto& [name, value] : arguments)
    parameters.emplace_back(name, value);
  // The method name is signed along with the arguments, and the request goes to the address the
  // signature returns, not to the bare endpoint.
  const SignedRequest signature =
      signRequest("GET", endpointURL(web::ServiceEndpoints::FlickrApi, "rest"),
                  web::OAConsumer(context_.key(), context_.sharedSecret()),
                  web::OAToken(context_.OAuthToken(), context_.OAuthTokenSecret()), parameters);
  auto request = web::ASIHTTPRequest::requestWithURL(signature.url);
  request->addRequestHeader("Authorization", signature.authorization);
  start(Kind::Method, std::move(request));
}

void OFFlickrAPIRequest::uploadImageStream(
    const QByteArray& imageData, const std::string& suggestedFilename, const std::string& MIMEType,
    const std::vector<std::pair<std::string, std::string>>& arguments) {
  const QUrl url = endpointURL(web::ServiceEndpoints::FlickrApi, "upload/");
  std::vector<web::OARequestParameter> parameters;
  for (const auto& [name, value] : arguments)
    parameters.emplace_back(name, value);
  // The photo itself is not signed; every other field is.
  const SignedRequest signature =
      signRequest("POST", url, web::OAConsumer(context_.key(), context_.sharedSecret()),
                  web::OAToken(context_.OAuthToken(), context_.OAuthTokenSecret()), parameters);
  auto request = web::ASIFormDataRequest::requestWithURL(url);
  request->setRequestMethod("POST");
  request->addRequestHeader("Authorization", signature.authorization);
  // The form must repeat exactly the fields signed above, or the signature no longer matches what
  // Flickr receives.
  for (const auto& [name, value] : arguments)
    request->addPostValue(value, name);
  request->addData(imageData, suggestedFilename, MIMEType, "photo");
  start(Kind::Upload, std::move(request));
}

// A request still in flight is cancelled without a word to the delegate. The new one is stored
// before it starts, because the callbacks ignore any request that is not request_.
void OFFlickrAPIRequest::start(Kind kind, std::shared_ptr<web::ASIHTTPRequest> request) {
  drop();
  kind_ = kind;
  sentBytes_ = 0;
  request_ = std::move(request);
  request_->setTimeOutSeconds(timeoutSeconds_);
  request_->setDelegate(this);
  request_->setUploadProgressDelegate(this);
  request_->startAsynchronous();
}

void OFFlickrAPIRequest::drop() {
  if (!request_) return;
  // The HTTP client holds plain pointers to this object, so they are cleared before the request is
  // released; the destructor depends on this.
  request_->clearDelegatesAndCancel();
  request_.reset();
}

void OFFlickrAPIRequest::cancel() {
  drop();
}

// ---- answers -----------------------------------------------------------------------------------

void OFFlickrAPIRequest::fail(foundation::Error error) {
  if (delegate_) delegate_->flickrAPIRequestDidFailWithError(*this, error);
}

void OFFlickrAPIRequest::requestFinished(web::ASIHTTPRequest& finished) {
  // A late callback from a request already replaced or dropped is ignored.
  if (&finished != request_.get()) return;
  // The delegate may start the next request from its callback.
  std::shared_ptr<web::ASIHTTPRequest> request = std::move(request_);
  // The move has left request_ empty, so isRunning() is already false in the delegate's callback
  // and a new start() finds nothing to cancel; the local pointer keeps this request alive
  // meanwhile.
  request->setDelegate(nullptr);
  request->setUploadProgressDelegate(nullptr);
  const QByteArray body = request->responseData().value_or(request->rawResponseData());
  const int status = request->responseStatusCode();
  if (status >= 400) {
    foundation::Error error;
    if (kind_ == Kind::Method || kind_ == Kind::Upload) {
      // The service says why in its own words when it can.
      if (!responseFromXML(body, &error) && error.domain == kServiceErrorDomain) {
        // Reached only when the body is a readable Flickr failure. An unreadable one, such as an
        // HTML error page, falls through to the HTTP status.
        fail(error);
        return;
      }
    }
    fail(statusError(status));
    return;
  }
  if (kind_ == Kind::RequestToken || kind_ == Kind::AccessToken) {
    finishTokenRequest(kind_, body);
    return;
  }
  foundation::Error error;
  std::optional<foundation::Value> response = responseFromXML(body, &error);
  if (!response) {
    fail(error);
    return;
  }
  if (delegate_) delegate_->flickrAPIRequestDidCompleteWithResponse(*this, *response);
}

// Reads a body of the form oauth_token=...&oauth_token_secret=... and passes the values on
// decoded. An answer without both is a failure, even with a good HTTP status.
void OFFlickrAPIRequest::finishTokenRequest(Kind kind, const QByteArray& body) {
  auto answer =
      web::ExtractURLQueryParameter(body.trimmed().toStdString(), web::URLQueryEscapes::Decoded);
  const std::string token = answer["oauth_token"];
  const std::string secret = answer["oauth_token_secret"];
  if (token.empty() || secret.empty()) {
    fail(flickrError(ReplyNotUnderstood, "The sign-in answer from Flickr could not be read."));
    return;
  }
  if (!delegate_) return;
  if (kind == Kind::RequestToken)
    delegate_->flickrAPIRequestDidObtainOAuthRequestToken(*this, token, secret);
  else
    delegate_->flickrAPIRequestDidObtainOAuthAccessToken(*this, token, secret, answer["fullname"],
                                                         answer["username"], answer["user_nsid"]);
}

void OFFlickrAPIRequest::requestFailed(web::ASIHTTPRequest& failed) {
  if (&failed != request_.get()) return;
  std::shared_ptr<web::ASIHTTPRequest> request = std::move(request_);
  request->setDelegate(nullptr);
  request->setUploadProgressDelegate(nullptr);
  const int status = request->responseStatusCode();
  // However much of an upload went out, without the service's answer it did not happen.
  if (status >= 400) {
    fail(statusError(status));
    return;
  }
  fail(request->error().value_or(flickrError(ReplyNotUnderstood, "The request to Flickr failed.")));
}

// A 404 without a Flickr message counts as a refusal, a 503 without one does not; a failure in
// Flickr's own words counts whatever its status. Unreadable replies are not refusals.
bool OFFlickrAPIRequest::isRefusal(const foundation::Error& error) {
  return error.domain == kServiceErrorDomain ||
         (error.domain == kErrorDomain && error.code == HTTPStatusError) ||
         (error.domain == web::ASIHTTPRequest::kErrorDomain &&
          error.code == web::ASIHTTPRequest::AuthenticationErrorType);
}

void OFFlickrAPIRequest::requestDidSendBytes(web::ASIHTTPRequest& request, int64_t bytes) {
  if (&request != request_.get() || kind_ != Kind::Upload) return;
  // The count may be negative and lower the total. The sum is made signed and held at 0, since an
  // unsigned one would wrap: 500 sent and then -800 gives 0.
  sentBytes_ = uint64_t(std::max<int64_t>(0, int64_t(sentBytes_) + bytes));
  if (delegate_)
    delegate_->flickrAPIRequestImageUploadSentBytes(*this, sentBytes_, request.postLength());
}

} // namespace sharing
