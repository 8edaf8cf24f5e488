/*
 * Posts status updates and exchanges a user name and password for an access token, reporting
 * progress to a delegate. Both kinds of request end in startConnection, which puts the connection
 * into a map keyed by identifier; the map owns it while it runs. Connection events look their
 * connection up there and are ignored when it is gone. The delegate hears of the start, then of
 * success or failure, then of the finish, with results between success and finish. It may destroy
 * the engine from inside a call, which is why a shared flag is checked before members are used
 * again.
 */
#include "web/RLTwitterEngine.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/Utf8.h"
#include "web/OAMutableURLRequest.h"
#include "web/RLTwitterTouchJSONParser.h"
#include "web/ServiceEndpoints.h"
#include "web/ServiceErrorMessage.h"

#include <QString>

namespace web {

namespace {

// This domain marks a token reply that arrived without an error status but held no usable token;
// error statuses are reported under kHTTPDomain instead.
constexpr const char* kEngineErrorDomain = "RLTwitterEngine";
constexpr int kNoAccessTokenInReply = 1;

std::string withTrailingSlash(std::string address) {
  if (address.empty() || address.back() != '/') address += '/';
  return address;
}

// Only ASCII characters can pass, so each byte of a multi-byte UTF-8 character is escaped.
bool keepsAsIs(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  static constexpr std::string_view kept = "-_.!~*'()#[]";
  return kept.find(char(c)) != std::string_view::npos;
}

// Collects what is known about a refused request. The status is 0 when no response was recorded,
// the body is kept only if it is valid UTF-8, and the service's own message takes precedence over
// the generic text with the status number.
RLTwitterError httpError(const RLTwitterHTTPURLConnection& connection) {
  const int status = connection.response() ? connection.response()->statusCode : 0;
  const std::string bytes = connection.data().toStdString();
  RLTwitterError failure;
  failure.response = connection.response();
  if (foundation::isValidUtf8(bytes)) failure.body = bytes;
  failure.serviceMessage = ServiceErrorMessage::fromReply(bytes);
  failure.error =
      foundation::Error{RLTwitterError::kHTTPDomain, status,
                        failure.serviceMessage.value_or("The service answered with status " +
                                                        std::to_string(status))};
  return failure;
}

} // namespace

RLTwitterEngine::RLTwitterEngine(RLTwitterEngineDelegate* delegate) : delegate_(delegate) {}

std::string RLTwitterEngine::APIRoot() {
  return withTrailingSlash(ServiceEndpoints::value(ServiceEndpoints::TwitterApi));
}

RLTwitterEngine::~RLTwitterEngine() {
  // The delegate is cleared first so that nothing below can reach it. The flag is shared with
  // event handlers that may still be on the call stack; once it is false, they return without
  // touching the engine.
  delegate_ = nullptr;
  *alive_ = false;
  closeAllConnections();
}

void RLTwitterEngine::setConsumerKey(const std::string& key, const std::string& secret) {
  consumerKey_ = key;
  consumerSecret_ = secret;
}

void RLTwitterEngine::closeAllConnections() {
  for (auto& [identifier, connection] : connections_)
    connection->cancel();
  connections_.clear();
}

// ---- building requests ---------------------------------------------------------------------

std::string RLTwitterEngine::statusText(const std::string& text) {
  // Composition comes before the length check because it can shorten the text: "e" followed by a
  // combining acute accent is two units before and one after, so fewer characters are lost to the
  // limit.
  QString composed = QString::fromUtf8(text).normalized(QString::NormalizationForm_C);
  if (composed.size() > kMaxStatusLength) {
    // The cut is a count, so the last unit kept is at index 139. If that unit is the first half of
    // a pair, the cut drops to 139 units.
    qsizetype cut = kMaxStatusLength;
    // Half a pair is no character: the pair goes whole to the cut-off part.
    if (composed.at(cut - 1).isHighSurrogate()) --cut;
    composed.truncate(cut);
  }
  return composed.toStdString();
}

std::string RLTwitterEngine::_encodeString(const std::string& text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string encoded;
  // The byte is read as unsigned so that c >> 4 stays between 0 and 15 above 0x7F as well. "é" is
  // the bytes C3 A9 and becomes "%C3%A9"; a space becomes "%20".
  for (unsigned char c : text) {
    if (keepsAsIs(c)) {
      encoded += char(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  return encoded;
}

std::unique_ptr<NSMutableURLRequest>
RLTwitterEngine::_baseRequestWithMethod(const std::string& method, const std::string& path) {
  // APIDomainURL() ends in "/", so the path must not begin with one.
  const QUrl url(QString::fromStdString(APIDomainURL() + path));
  std::unique_ptr<NSMutableURLRequest> request;
  // The presence of a token alone decides whether the request is of the signing kind; isValid() is
  // not consulted here.
  if (accessToken_) {
    request = std::make_unique<OAMutableURLRequest>(url, OAConsumer(consumerKey_, consumerSecret_),
                                                    *accessToken_);
  } else {
    request = std::make_unique<NSMutableURLRequest>(url);
  }
  request->setCachePolicy(NSMutableURLRequest::CachePolicy::ReloadIgnoringLocalCacheData);
  request->setTimeoutInterval(kTimeoutSeconds);
  request->setHTTPMethod(method);
  request->setValue(kClientName, "X-Twitter-Client");
  request->setValue(kClientVersion, "X-Twitter-Client-Version");
  request->setValue(kClientURL, "X-Twitter-Client-URL");
  request->setValue("application/x-www-form-urlencoded", "Content-Type");
  return request;
}

std::optional<std::string> RLTwitterEngine::_sendRequestWithMethod(const std::string& method,
                                                                   const std::string& path,
                                                                   const std::string& body,
                                                                   int32_t requestType,
                                                                   int32_t responseType) {
  std::unique_ptr<NSMutableURLRequest> request = _baseRequestWithMethod(method, path);
  if (method == "POST") {
    std::string finalBody = body;
    // A post without a token names the client in its body instead: "status=hi" becomes
    // "status=hi&source=rltwitterengine", and an empty body becomes just the source pair, without
    // a leading "&".
    if (!accessToken_)
      finalBody += (body.empty() ? "" : "&") + std::string("source=") + kClientSourceToken;
    request->setHTTPBody(finalBody);
  }
  return startConnection(std::move(request), requestType, responseType, false);
}

std::optional<std::string> RLTwitterEngine::sendUpdate(const std::optional<std::string>& status) {
  // Only an absent text stops here; an empty one is still posted, as "status=".
  if (!status) return std::nullopt;
  const std::string body = "status=" + _encodeString(statusText(*status));
  return _sendRequestWithMethod("POST", "statuses/update.json", body, kStatusUpdateRequestType,
                                kStatusesResponseType);
}

std::optional<std::string>
RLTwitterEngine::getXAuthAccessTokenForUsername(const std::string& username,
                                                const std::string& password) {
  // Signed with the consumer alone, since no access token exists yet, and addressed to the root
  // rather than the versioned address. It does not go through _baseRequestWithMethod, so the
  // timeout, cache policy and client headers set there do not apply.
  auto request = std::make_unique<OAMutableURLRequest>(
      QUrl(QString::fromStdString(APIRoot() + "oauth/access_token")),
      OAConsumer(consumerKey_, consumerSecret_));
  request->setHTTPMethod("POST");
  // Signed and sent in the body: the password is in no header and no address.
  request->setParameters({OARequestParameter("x_auth_mode", "client_auth"),
                          OARequestParameter("x_auth_username", username),
                          OARequestParameter("x_auth_password", password)});
  return startConnection(std::move(request), kOAuthAccessTokenRequestType, kOAuthTokenResponseType,
                         true);
}

std::optional<std::string>
RLTwitterEngine::startConnection(std::unique_ptr<NSMutableURLRequest> request, int32_t requestType,
                                 int32_t responseType, bool handlesCookies) {
  // An invalid address ends the call before anything is registered, so the delegate hears nothing
  // and the caller sees only the empty result.
  if (!request->URL().isValid()) return std::nullopt;
  auto connection = std::make_unique<RLTwitterHTTPURLConnection>(
      *request, static_cast<URLConnectionDelegate*>(this), requestType, responseType,
      URLConnection::Options{.handlesCookies = handlesCookies});
  const std::string identifier = connection->identifier();
  // The connection is registered before the delegate is told, so numberOfConnections() already
  // counts it during that call. The delegate learns the identifier before the caller receives it.
  connections_[identifier] = std::move(connection);
  if (delegate_) delegate_->connectionStarted(identifier);
  return identifier;
}

// ---- connection events ------------------------------------------------------------------------

RLTwitterHTTPURLConnection* RLTwitterEngine::connectionFor(URLConnection& connection) {
  // Matches by object address, not identifier. A connection already taken out of the map gives
  // null, and the event handlers drop its late events.
  for (auto& [identifier, running] : connections_)
    if (running.get() == &connection) return running.get();
  return nullptr;
}

void RLTwitterEngine::finishConnection(const std::string& identifier) {
  auto found = connections_.find(identifier);
  // The delegate may have closed all connections during an earlier call. The entry is then gone,
  // and no finish is reported.
  if (found == connections_.end()) return;
  found->second->cancel();
  // The connection may be the caller: it goes on the next pass.
  std::shared_ptr<RLTwitterHTTPURLConnection> finished = std::move(found->second);
  connections_.erase(found);
  // The empty function exists only to hold a reference to the connection after this method
  // returns. A shared pointer is used because a lambda that captures a unique one cannot be
  // copied.
  foundation::MainThread::perform([finished] {});
  if (delegate_) delegate_->connectionFinished(identifier);
}

void RLTwitterEngine::reportFailure(RLTwitterHTTPURLConnection& connection,
                                    const RLTwitterError& error) {
  // The identifier and the flag are copied first because the delegate may close all connections or
  // destroy the engine during the call, and either would take the originals away.
  const std::string identifier = connection.identifier();
  const std::shared_ptr<bool> alive = alive_;
  if (delegate_) delegate_->requestFailed(identifier, error);
  if (*alive) finishConnection(identifier);
}

void RLTwitterEngine::connectionDidReceiveResponse(URLConnection& connection,
                                                   const URLResponse& response) {
  RLTwitterHTTPURLConnection* running = connectionFor(connection);
  if (!running) return;
  running->resetDataLength();
  running->setResponse(response);
  if (response.statusCode != 304) return;
  // Nothing changed: an empty result at once, and no body to wait for.
  const std::string identifier = running->identifier();
  // Read before the delegate is called, because closing all connections from there frees the
  // running one. The rest of this branch works on the copies.
  const int32_t responseType = running->responseType();
  const std::shared_ptr<bool> alive = alive_;
  if (delegate_) delegate_->requestSucceeded(identifier);
  if (!*alive) return;
  parsingSucceededForRequest(identifier, responseType, {});
  // Finishing cancels the connection and removes it from the map, so any later event from it finds
  // no entry and success is not reported twice.
  if (*alive) finishConnection(identifier);
}

void RLTwitterEngine::connectionDidReceiveData(URLConnection& connection, const QByteArray& data) {
  if (RLTwitterHTTPURLConnection* running = connectionFor(connection)) running->appendData(data);
}

void RLTwitterEngine::connectionDidFailWithError(URLConnection& connection,
                                                 const foundation::Error& error) {
  if (RLTwitterHTTPURLConnection* running = connectionFor(connection))
    reportFailure(*running, RLTwitterError{error, running->response(), {}, {}});
}

void RLTwitterEngine::connectionDidFinishLoading(URLConnection& connection) {
  RLTwitterHTTPURLConnection* running = connectionFor(connection);
  if (!running) return;
  const int status = running->response() ? running->response()->statusCode : 0;
  // Error statuses still arrive as a completed load, so they are turned into failures here, after
  // the whole body is in and the service's message can be read from it.
  if (status >= 400) {
    reportFailure(*running, httpError(*running));
    return;
  }
  const std::string identifier = running->identifier();
  const std::shared_ptr<bool> alive = alive_;
  if (running->responseType() == kOAuthTokenResponseType) {
    // A reply without a usable token is no success, whatever its status.
    if (!OAToken::initWithHTTPResponseBody(running->data().toStdString()).isValid()) {
      reportFailure(*running,
                    RLTwitterError{foundation::Error{kEngineErrorDomain, kNoAccessTokenInReply,
                                                     "The service sent no access token"},
                                   running->response(),
                                   {},
                                   {}});
      return;
    }
  }
  if (delegate_) delegate_->requestSucceeded(identifier);
  if (!*alive) return;
  _parseDataForConnection(*running);
  if (*alive) finishConnection(identifier);
}

void RLTwitterEngine::_parseDataForConnection(RLTwitterHTTPURLConnection& connection) {
  const std::string identifier = connection.identifier();
  // This local copy keeps the bytes in place while the parser reads them through the span, which
  // does not own them. The span must not be used after this method returns.
  const QByteArray body = connection.data();
  if (connection.responseType() == kOAuthTokenResponseType) {
    const OAToken token = OAToken::initWithHTTPResponseBody(body.toStdString());
    if (delegate_) delegate_->accessTokenReceived(token, identifier);
    return;
  }
  // The engine passes itself as the parser's delegate, so parsed statuses come back through
  // parsingSucceededForRequest. Token replies never get here, as they are form-encoded text and
  // not JSON.
  RLTwitterTouchJSONParser::parserWithJSON(
      std::span(reinterpret_cast<const uint8_t*>(body.constData()), size_t(body.size())),
      static_cast<RLTwitterParserDelegate*>(this), identifier, connection.requestType(),
      connection.responseType(), connection.URL(), deliveryOptions_);
}

// Both the parser and the 304 branch deliver here, the latter with an empty list. Objects of any
// other response type are dropped without notice, so a new type needs its own case.
void RLTwitterEngine::parsingSucceededForRequest(const std::string& identifier,
                                                 int32_t responseType,
                                                 const std::vector<JsonValue>& parsedObjects) {
  if (responseType == kStatusesResponseType && delegate_)
    delegate_->statusesReceived(parsedObjects, identifier);
}

} // namespace web
