/*
 * Signs a user in to SmugMug, lists the user's albums and uploads a JPEG, with one request in
 * flight at a time. Each public fetch or upload builds a signed request and ends in start(), which
 * cancels the previous request and records the new one's kind. replyArrived uses that kind to pick
 * the parser, which tells the delegate or, for the user lookup, sends the next request. Sign-in
 * must go in order: request token, the user's consent at authorizationURL, then the access token,
 * which signs the later calls.
 */
#include "sharing/SmugMugClient.h"

#include "sharing/SignedFormPost.h"
#include "sharing/SignedRequest.h"

#include "web/OAuthCallback.h"
#include "web/ServiceEndpoints.h"
#include "web/ServiceErrorMessage.h"
#include "web/StringJSON.h"
#include "web/StringURLEncoding.h"

#include <QCryptographicHash>

#include <algorithm>

namespace sharing {

namespace {

// Root and path are simply joined, so no slash is added between them. The text is taken as already
// percent-encoded, so anything put into the path must be fit for an address beforehand.
QUrl endpointURL(web::ServiceEndpoints::Name root, const std::string& path) {
  return QUrl::fromEncoded(QByteArray::fromStdString(web::ServiceEndpoints::value(root) + path));
}

// Null in gives null out, so lookups can be nested: a reply that did not parse passes through
// every step as null instead of needing a check at each.
const web::JsonValue* at(const web::JsonValue* value, const char* key) {
  return value ? value->get(key) : nullptr;
}

// A missing entry and one that is not text both come back as empty text, which the callers treat
// as absent.
std::string textAt(const web::JsonValue* value, const char* key) {
  const web::JsonValue* entry = at(value, key);
  const std::string* text = entry ? entry->asString() : nullptr;
  return text ? *text : std::string();
}

// Written as plain ASCII ranges, so the result does not depend on the locale and the bytes of a
// non-ASCII letter are turned down.
bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Only names fit for an address's path: letters, digits and hyphens.
bool isUsableUserName(const std::string& name) {
  // The empty check is needed because all_of is true for an empty range. "jane-doe" passes;
  // "jane/doe" and a name of 65 characters do not.
  return !name.empty() && name.size() <= 64 &&
         std::all_of(name.begin(), name.end(), isNameCharacter);
}

// An album's address is a path of the interface, never another site, and it travels in a
// header: "/api/v2/album/" and a key of letters, digits and hyphens.
bool isUsableAlbumUri(const std::string& uri) {
  static const std::string prefix = "/api/v2/album/";
  // rfind from position 0 matches only at the very start. The prefix has 14 characters, so the key
  // may have 1 to 114 of them; "/api/v2/album/a1B2" passes, "/api/v2/album/a1/B2" does not.
  if (uri.rfind(prefix, 0) != 0 || uri.size() == prefix.size() || uri.size() > 128) return false;
  return std::all_of(uri.begin() + std::ptrdiff_t(prefix.size()), uri.end(), isNameCharacter);
}

} // namespace

SmugMugClient::SmugMugClient(std::string apiKey, std::string apiSecret,
                             SmugMugClientDelegate* delegate)
    : apiKey_(std::move(apiKey)), apiSecret_(std::move(apiSecret)), delegate_(delegate) {}

SmugMugClient::~SmugMugClient() {
  // Cleared first, so that nothing set off by the cancelling can call the delegate with a
  // half-destroyed client.
  delegate_ = nullptr;
  cancel();
}

void SmugMugClient::cancel() {
  if (!request_) return;
  // Dropping our pointer alone would not stop the request, since it may be shared. With its
  // delegates cleared, a cancelled request ends without any report.
  request_->clearDelegatesAndCancel();
  request_.reset();
}

void SmugMugClient::fail(SmugMugFailure::Kind kind, std::string message) {
  if (delegate_) delegate_->smugMugClientDidFail(*this, SmugMugFailure{kind, std::move(message)});
}

web::OAToken SmugMugClient::signingToken() const {
  // Without an access token this gives a default-made one, so requests are still built and sent,
  // and the service's answer decides.
  return accessToken_.value_or(web::OAToken());
}

// ---- sign-in ---------------------------------------------------------------------------------

void SmugMugClient::fetchRequestToken() {
  requestToken_.reset();
  fetchToken(Kind::RequestToken, "getRequestToken",
             {web::OARequestParameter("oauth_callback", kCallbackURL)});
}

std::string SmugMugClient::authorizationURL(const web::OAToken& requestToken) {
  return web::ServiceEndpoints::value(web::ServiceEndpoints::SmugMugSite) +
         "authorize?oauth_token=" +
         web::encodedURLParameterString(requestToken.key().value_or("")) +
         "&Access=Full&Permissions=Add";
}

void SmugMugClient::fetchAccessToken(const web::OAToken& requestToken,
                                     const std::string& verifier) {
  // The token comes from the caller, because tokenArrived hands the request token to the delegate
  // without storing it. fetchToken then signs with this copy.
  requestToken_ = requestToken;
  fetchToken(Kind::AccessToken, "getAccessToken",
             {web::OARequestParameter("oauth_verifier", verifier)});
}

void SmugMugClient::fetchToken(Kind kind, const std::string& path,
                               const std::vector<web::OARequestParameter>& parameters) {
  const QUrl url = endpointURL(web::ServiceEndpoints::SmugMugSite, path);
  std::optional<web::OAToken> token;
  // The first step has no token yet and is signed for the consumer alone; only the exchange for an
  // access token carries the request token.
  if (kind == Kind::AccessToken) token = requestToken_;
  start(kind, signedFormPost(url, web::OAConsumer(apiKey_, apiSecret_), token, parameters));
}

bool SmugMugClient::extractFromCallbackURL(const std::string& url, std::string* requestToken,
                                           std::string* verifier) {
  // Uses the same kCallbackURL that fetchRequestToken announces, so the two stay in step.
  return web::OAuthCallback::extract(url, kCallbackURL, web::URLQueryEscapes::Decoded, requestToken,
                                     verifier);
}

void SmugMugClient::tokenArrived(const std::string& body) {
  const web::OAToken token = web::OAToken::initWithHTTPResponseBody(body);
  // A successful status does not prove that a token came, so both halves must be present and not
  // empty before either step goes on.
  if (!token.key() || token.key()->empty() || !token.secret() || token.secret()->empty()) {
    fail(SmugMugFailure::NotUnderstood, "The sign-in answer from SmugMug could not be read.");
    return;
  }
  if (kind_ == Kind::RequestToken) {
    if (delegate_) delegate_->smugMugClientDidObtainRequestToken(*this, token);
    return;
  }
  // The request token has served its purpose. The access token is stored before the delegate hears
  // of it, so the delegate can call fetchAlbums from inside the callback.
  requestToken_.reset();
  accessToken_ = token;
  if (delegate_) delegate_->smugMugClientDidObtainAccessToken(*this, token);
}

// ---- the user's albums -----------------------------------------------------------------------

void SmugMugClient::fetchAlbums() {
  userName_.clear();
  getJSON(Kind::User, "api/v2!authuser");
}

void SmugMugClient::getJSON(Kind kind, const std::string& path) {
  const QUrl url = endpointURL(web::ServiceEndpoints::SmugMugApi, path);
  // With no parameters the signed address equals url, so signature.url is not used. A query added
  // through parameters would have to be sent from signature.url instead.
  const SignedRequest signature =
      signRequest("GET", url, web::OAConsumer(apiKey_, apiSecret_), signingToken());
  auto request = web::ASIHTTPRequest::requestWithURL(url);
  request->addRequestHeader("Authorization", signature.authorization);
  request->addRequestHeader("Accept", "application/json");
  start(kind, std::move(request));
}

void SmugMugClient::userArrived(const std::string& body) {
  const std::optional<web::JsonValue> reply = web::JSONValue(body);
  // The pointer leads into reply, so reply has to stay alive while user is in use.
  const web::JsonValue* user = at(at(reply ? &*reply : nullptr, "Response"), "User");
  userName_ = textAt(user, "NickName");
  if (!isUsableUserName(userName_)) {
    fail(SmugMugFailure::NotUnderstood, "SmugMug did not say who is signed in.");
    return;
  }
  // The name goes straight into the path, hence the check above: "jane" gives
  // "api/v2/user/jane!albums".
  getJSON(Kind::Albums, "api/v2/user/" + userName_ + "!albums");
}

std::vector<SmugMugAlbum> SmugMugClient::albumsFromReply(const std::string& body) {
  std::vector<SmugMugAlbum> albums;
  const std::optional<web::JsonValue> reply = web::JSONValue(body);
  const web::JsonValue* list = at(at(reply ? &*reply : nullptr, "Response"), "Album");
  // An unreadable reply and a user without albums both give an empty list, not a failure.
  if (!list || !list->asArray()) return albums;
  for (const web::JsonValue& entry : *list->asArray()) {
    SmugMugAlbum album{textAt(&entry, "Title"), textAt(&entry, "Uri")};
    // One unusable entry is skipped without losing the rest: of three albums, one of them
    // untitled, two are returned.
    if (album.title.empty() || !isUsableAlbumUri(album.uri)) continue;
    albums.push_back(std::move(album));
  }
  return albums;
}

// ---- upload ----------------------------------------------------------------------------------

void SmugMugClient::uploadPhoto(const std::string& albumUri, const std::string& title,
                                const std::string& fileName, const QByteArray& jpeg) {
  const QUrl url = endpointURL(web::ServiceEndpoints::SmugMugUpload, "");
  // The photo travels as the whole body: only the OAuth values are signed.
  const SignedRequest signature =
      signRequest("POST", url, web::OAConsumer(apiKey_, apiSecret_), signingToken());
  auto request = web::ASIHTTPRequest::requestWithURL(url);
  request->setRequestMethod("POST");
  request->addRequestHeader("Authorization", signature.authorization);
  request->addRequestHeader("Content-Type", "image/jpeg");
  request->addRequestHeader(
      "Content-MD5", QCryptographicHash::hash(jpeg, QCryptographicHash::Md5).toHex().toStdString());
  // Sent as it stands, unlike title and file name, so it should be an address that albumsFromReply
  // has let through.
  request->addRequestHeader("X-Smug-AlbumUri", albumUri);
  // Header values stay plain ASCII whatever the user typed.
  request->addRequestHeader("X-Smug-Title", web::encodedURLParameterString(title));
  request->addRequestHeader("X-Smug-FileName", web::encodedURLParameterString(fileName));
  request->addRequestHeader("X-Smug-ResponseType", "JSON");
  request->addRequestHeader("X-Smug-Version", "v2");
  request->setPostBody(jpeg);
  start(Kind::Upload, std::move(request));
}

void SmugMugClient::requestDidSendBytes(web::ASIHTTPRequest& request, int64_t bytes) {
  // A late call from a request that has since been replaced must not count towards the current
  // upload.
  if (&request != request_.get() || kind_ != Kind::Upload) return;
  // Summed as signed numbers because a step can be negative, and held at zero: 5000 sent followed
  // by -8000 gives 0 rather than wrapping round.
  sentBytes_ = uint64_t(std::max<int64_t>(0, int64_t(sentBytes_) + bytes));
  if (delegate_) delegate_->smugMugClientSentBytes(*this, sentBytes_, request.postLength());
}

void SmugMugClient::uploadAnswered(const std::string& body) {
  const std::optional<web::JsonValue> reply = web::JSONValue(body);
  const web::JsonValue* root = reply ? &*reply : nullptr;
  // The HTTP status alone does not settle it: the body must also say "ok". A reply that is not
  // JSON fails here too, as textAt gives empty text.
  if (textAt(root, "stat") != "ok") {
    fail(SmugMugFailure::Refused, serviceMessage(body).value_or("SmugMug did not take the photo."));
    return;
  }
  const web::JsonValue* image = at(root, "Image");
  std::string address = textAt(image, "URL");
  // Both addresses may be missing; the upload still counts as done and the delegate then gets
  // empty text.
  if (address.empty()) address = textAt(image, "ImageUri");
  if (delegate_) delegate_->smugMugClientDidUpload(*this, address);
}

// ---- answers ---------------------------------------------------------------------------------

std::optional<std::string> SmugMugClient::serviceMessage(const std::string& body) {
  const std::optional<web::JsonValue> reply = web::JSONValue(body);
  std::string message = textAt(reply ? &*reply : nullptr, "Message");
  // Without a "Message" entry the general reader gets the whole body. It may find nothing either,
  // so callers supply their own wording.
  if (message.empty()) return web::ServiceErrorMessage::fromReply(body);
  // Fit to show, as every service's message is.
  for (char& c : message)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  if (message.size() > web::ServiceErrorMessage::kMaxLength) {
    size_t cut = web::ServiceErrorMessage::kMaxLength;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If the limit falls between the two
    // bytes of "é", the cut moves back one and drops the whole letter instead of leaving half of
    // it.
    while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80)
      --cut;
    message.resize(cut);
  }
  return message;
}

void SmugMugClient::start(Kind kind, std::shared_ptr<web::ASIHTTPRequest> request) {
  // Cancelling comes before the new kind and count are set, and everything below is in place
  // before startAsynchronous, so an answer finds matching state.
  cancel();
  kind_ = kind;
  sentBytes_ = 0;
  request_ = std::move(request);
  request_->setTimeOutSeconds(kind == Kind::Upload ? 120 : 20);
  replyReader_.attach(*request_);
  if (kind == Kind::Upload) request_->setUploadProgressDelegate(this);
  request_->startAsynchronous();
}

void SmugMugClient::replyArrived(const ServiceReplyReader::Reply& reply) {
  // Emptying request_ first lets a handler or the delegate start the next request without
  // cancelling this one, while the local pointer keeps it alive until this method returns.
  std::shared_ptr<web::ASIHTTPRequest> finished = std::move(request_);
  if (finished) finished->setUploadProgressDelegate(nullptr);
  // In the two token steps there is no sign-in to withdraw, so a 401 there falls through to the
  // ordinary refusal below.
  if (reply.status == 401 && kind_ != Kind::RequestToken && kind_ != Kind::AccessToken) {
    fail(SmugMugFailure::SignInWithdrawn,
         serviceMessage(reply.body).value_or("SmugMug no longer takes this sign-in."));
    return;
  }
  if (reply.status >= 400) {
    fail(SmugMugFailure::Refused,
         serviceMessage(reply.body)
             .value_or("SmugMug answered with HTTP status " + std::to_string(reply.status) + "."));
    return;
  }
  // kind_ is read once here; userArrived may change it by starting the album request, which does
  // not affect this switch.
  switch (kind_) {
  case Kind::RequestToken:
  case Kind::AccessToken:
    tokenArrived(reply.body);
    break;
  case Kind::User:
    userArrived(reply.body);
    break;
  case Kind::Albums:
    if (delegate_)
      delegate_->smugMugClientDidListAlbums(*this, userName_, albumsFromReply(reply.body));
    break;
  case Kind::Upload:
    uploadAnswered(reply.body);
    break;
  }
}

void SmugMugClient::requestFailed(const foundation::Error& error) {
  std::shared_ptr<web::ASIHTTPRequest> failed = std::move(request_);
  if (failed) failed->setUploadProgressDelegate(nullptr);
  // A cancelled request is not a failure to show, so it ends here without telling the delegate.
  if (ServiceReplyReader::isCancellation(error)) return;
  // However much of the photo went out, without the service's answer it did not arrive.
  fail(SmugMugFailure::Unreachable, error.message);
}

} // namespace sharing
