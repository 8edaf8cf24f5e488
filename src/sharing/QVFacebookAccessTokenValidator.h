#pragma once

#include "sharing/ServiceReplyReader.h"

#include "web/ASIFormDataRequest.h"
#include "web/ASIHTTPRequestDelegate.h"

#include <memory>
#include <optional>
#include <string>

namespace sharing {

class QVFacebookAccessTokenValidator;

class QVFacebookAccessTokenValidatorDelegate {
public:
  virtual ~QVFacebookAccessTokenValidatorDelegate() = default;
  // Every check ends here: valid, invalid, or not known (checkFailed).
  virtual void accessTokenValidatorDidFinishRequest(QVFacebookAccessTokenValidator& validator) = 0;
};

// Asks the Graph interface who the user is, to learn whether an access token still holds.
// Only the service's refusal (an "error" reply, or a 400 or 401) makes a token invalid; a
// time-out, a lost connection or a reply that says nothing (a 500 page) leaves it unknown,
// so a token is never thrown away for a passing fault. Main thread only.
class QVFacebookAccessTokenValidator {
public:
  explicit QVFacebookAccessTokenValidator(std::string accessToken);
  ~QVFacebookAccessTokenValidator();

  void validate();
  void cancel();
  bool isValid() const { return isValid_; }
  // The last check could not tell (transport failure or an unreadable reply).
  bool checkFailed() const { return checkFailed_; }
  const std::optional<std::string>& userName() const { return userName_; }
  const std::string& accessToken() const { return accessToken_; }
  QVFacebookAccessTokenValidatorDelegate* delegate() const { return delegate_; }
  void setDelegate(QVFacebookAccessTokenValidatorDelegate* delegate) { delegate_ = delegate; }

private:
  void replyArrived(const ServiceReplyReader::Reply& reply);
  void requestFailed(const foundation::Error& error);
  void report();

  std::string accessToken_;
  std::shared_ptr<web::ASIFormDataRequest> activeRequest_;
  bool isValid_ = false;
  bool checkFailed_ = false;
  std::optional<std::string> userName_;
  QVFacebookAccessTokenValidatorDelegate* delegate_ = nullptr;
  ServiceReplyReader replyReader_{
      [this](web::ASIHTTPRequest&, const ServiceReplyReader::Reply& r) { replyArrived(r); },
      [this](web::ASIHTTPRequest&, const foundation::Error& e) { requestFailed(e); }};
};

} // namespace sharing
