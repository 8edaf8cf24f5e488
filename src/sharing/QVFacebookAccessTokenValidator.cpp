/*
 * Runs one token check at a time as an asynchronous request. validate() starts it, and its end
 * arrives through replyReader_ in either replyArrived or requestFailed, which set the two flags
 * and then call report(). A check that is cancelled or replaced reports nothing.
 */
#include "sharing/QVFacebookAccessTokenValidator.h"

#include "sharing/QVFacebookAddresses.h"

#include "web/StringJSON.h"

#include <cstdio>

namespace sharing {

QVFacebookAccessTokenValidator::QVFacebookAccessTokenValidator(std::string accessToken)
    : accessToken_(std::move(accessToken)) {}

QVFacebookAccessTokenValidator::~QVFacebookAccessTokenValidator() {
  delegate_ = nullptr;
  cancel();
}

void QVFacebookAccessTokenValidator::cancel() {
  if (!activeRequest_) return;
  // Detached first, so that nothing the request says while being cancelled is taken for the result
  // of a check.
  activeRequest_->setDelegate(nullptr);
  activeRequest_->cancel();
  activeRequest_.reset();
}

void QVFacebookAccessTokenValidator::validate() {
  cancel();
  activeRequest_ =
      web::ASIFormDataRequest::requestWithURL(QVFacebookAddresses::graphURL("me", accessToken_));
  replyReader_.attach(*activeRequest_);
  activeRequest_->startAsynchronous();
}

void QVFacebookAccessTokenValidator::report() {
  if (delegate_) delegate_->accessTokenValidatorDidFinishRequest(*this);
}

void QVFacebookAccessTokenValidator::replyArrived(const ServiceReplyReader::Reply& answer) {
  const int status = answer.status;
  const std::optional<web::JsonValue> reply = web::JSONValue(answer.body);
  // Released once the body is parsed and before report(), so a delegate that calls validate() from
  // its callback finds no finished request to cancel.
  activeRequest_.reset();
  const bool refused = status == 400 || status == 401;
  // A 200 with a plain dictionary is valid, a 200 holding "error" is a refusal, and a 404
  // dictionary without "error" leaves the token unknown.
  if (reply && reply->isDictionary() && !reply->get("error") && status < 400) {
    isValid_ = true;
    checkFailed_ = false;
    const web::JsonValue* name = reply->get("name");
    userName_ = name && name->asString() ? *name->asString() : std::string();
  } else if ((reply && reply->isDictionary() && reply->get("error")) || refused) {
    isValid_ = false;
    checkFailed_ = false;
  } else {
    std::fprintf(stderr, "Facebook token check: unreadable answer (%d)\n", status);
    isValid_ = false;
    checkFailed_ = true;
  }
  report();
}

void QVFacebookAccessTokenValidator::requestFailed(const foundation::Error& error) {
  activeRequest_.reset();
  std::fprintf(stderr, "Facebook token check failed: %d\n", error.code);
  isValid_ = false;
  checkFailed_ = true;
  report();
}

} // namespace sharing
