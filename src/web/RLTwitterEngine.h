#pragma once

#include "web/OAToken.h"
#include "web/RLTwitterEngineDelegate.h"
#include "web/RLTwitterHTTPURLConnection.h"
#include "web/RLTwitterParserDelegate.h"
#include "web/URLConnection.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace web {

// The client of the Twitter interface: the xAuth exchange that turns a user name and
// password into an access token, and status updates. Each call starts one connection and
// returns its identifier; the outcome reaches the delegate on the main thread. Status
// requests are signed with the access token when there is one; the password travels only
// in the signed body of the token exchange. Main thread only.
class RLTwitterEngine : private URLConnectionDelegate, private RLTwitterParserDelegate {
public:
  static constexpr int32_t kStatusUpdateRequestType = 6;
  static constexpr int32_t kStatusesResponseType = 1;
  static constexpr int32_t kOAuthAccessTokenRequestType = 42;
  static constexpr int32_t kOAuthTokenResponseType = 11;
  static constexpr double kTimeoutSeconds = 25.0;
  static constexpr int kMaxStatusLength = 140; // UTF-16 units
  static constexpr const char* kClientName = "RLTwitterEngine";
  static constexpr const char* kClientVersion = "1.0";
  static constexpr const char* kClientURL = "https://lumiscope-pro.example/twitter-client";
  static constexpr const char* kClientSourceToken = "rltwitterengine";

  explicit RLTwitterEngine(RLTwitterEngineDelegate* delegate);
  ~RLTwitterEngine() override;
  RLTwitterEngine(const RLTwitterEngine&) = delete;
  RLTwitterEngine& operator=(const RLTwitterEngine&) = delete;

  RLTwitterEngineDelegate* delegate() const { return delegate_; }
  void setDelegate(RLTwitterEngineDelegate* delegate) { delegate_ = delegate; }
  void setConsumerKey(const std::string& key, const std::string& secret);
  const std::string& consumerKey() const { return consumerKey_; }
  const std::string& consumerSecret() const { return consumerSecret_; }
  const std::optional<OAToken>& accessToken() const { return accessToken_; }
  void setAccessToken(std::optional<OAToken> token) { accessToken_ = std::move(token); }

  // The interface's root address (from the service table, read at each request) and the
  // versioned API address.
  static std::string APIRoot();
  static std::string APIDomainURL() { return APIRoot() + "1/"; }

  // Starts the token exchange; its identifier, or nothing when no connection was made.
  std::optional<std::string> getXAuthAccessTokenForUsername(const std::string& username,
                                                            const std::string& password);
  // Posts a status; nothing is sent for an absent text.
  std::optional<std::string> sendUpdate(const std::optional<std::string>& status);

  size_t numberOfConnections() const { return connections_.size(); }
  // Stops every connection without a word to the delegate.
  void closeAllConnections();

  // The text as it is posted: composed (NFC), at most 140 UTF-16 units, never ending in
  // half a surrogate pair.
  static std::string statusText(const std::string& text);
  // Percent-escapes the UTF-8 bytes of a form value: letters, digits and -_.!~*'()#[] stay.
  static std::string _encodeString(const std::string& text);

private:
  std::unique_ptr<NSMutableURLRequest> _baseRequestWithMethod(const std::string& method,
                                                              const std::string& path);
  std::optional<std::string> _sendRequestWithMethod(const std::string& method,
                                                    const std::string& path,
                                                    const std::string& body, int32_t requestType,
                                                    int32_t responseType);
  std::optional<std::string> startConnection(std::unique_ptr<NSMutableURLRequest> request,
                                             int32_t requestType, int32_t responseType,
                                             bool handlesCookies);
  RLTwitterHTTPURLConnection* connectionFor(URLConnection& connection);
  void finishConnection(const std::string& identifier);
  void reportFailure(RLTwitterHTTPURLConnection& connection, const RLTwitterError& error);
  void _parseDataForConnection(RLTwitterHTTPURLConnection& connection);

  void connectionDidReceiveResponse(URLConnection& connection,
                                    const URLResponse& response) override;
  void connectionDidReceiveData(URLConnection& connection, const QByteArray& data) override;
  void connectionDidFailWithError(URLConnection& connection,
                                  const foundation::Error& error) override;
  void connectionDidFinishLoading(URLConnection& connection) override;
  void parsingSucceededForRequest(const std::string& identifier, int32_t responseType,
                                  const std::vector<JsonValue>& parsedObjects) override;

  RLTwitterEngineDelegate* delegate_;
  std::map<std::string, std::unique_ptr<RLTwitterHTTPURLConnection>> connections_;
  std::string consumerKey_;
  std::string consumerSecret_;
  std::optional<OAToken> accessToken_;
  uint32_t deliveryOptions_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace web
