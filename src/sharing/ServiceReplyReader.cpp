/*
 * Collects the body of one request at a time and reports it once, as a reply with status and text
 * or as an error. attach must come before the request starts, as it clears what the last one left.
 */
#include "sharing/ServiceReplyReader.h"

namespace sharing {

void ServiceReplyReader::attach(web::ASIHTTPRequest& request) {
  body_.clear();
  overflowed_ = false;
  // Nothing here decompresses, so the body has to arrive plain.
  request.setAllowCompressedResponse(false);
  request.setDelegate(this);
}

bool ServiceReplyReader::isCancellation(const foundation::Error& error) {
  return error.domain == web::ASIHTTPRequest::kErrorDomain &&
         error.code == web::ASIHTTPRequest::RequestCancelledErrorType;
}

void ServiceReplyReader::requestReceivedResponseHeaders(web::ASIHTTPRequest&) {
  // A redirect's own body is not the answer.
  body_.clear();
}

void ServiceReplyReader::requestDidReceiveData(web::ASIHTTPRequest& request,
                                               const QByteArray& data) {
  if (overflowed_) return;
  // A body of exactly the limit is kept; one byte more discards everything, and later chunks are
  // skipped.
  if (body_.size() + data.size() > kMaxBodyBytes) {
    overflowed_ = true;
    body_.clear();
    return;
  }
  body_.append(data);
}

void ServiceReplyReader::requestFinished(web::ASIHTTPRequest& request) {
  // The status does not matter here: a 500 with a body also counts as finished.
  if (overflowed_) {
    failed_(request, foundation::Error{web::ASIHTTPRequest::kErrorDomain,
                                       web::ASIHTTPRequest::ConnectionFailureErrorType,
                                       "The reply is too large"});
    return;
  }
  finished_(request, Reply{request.responseStatusCode(), body_.toStdString()});
}

void ServiceReplyReader::requestFailed(web::ASIHTTPRequest& request) {
  const foundation::Error error = request.error().value_or(
      foundation::Error{web::ASIHTTPRequest::kErrorDomain,
                        web::ASIHTTPRequest::ConnectionFailureErrorType, "The request failed"});
  // A 401 whose challenge could not be met is still an answer, so the service's own words reach
  // the panel.
  const bool unansweredChallenge =
      error.domain == web::ASIHTTPRequest::kErrorDomain &&
      (error.code == web::ASIHTTPRequest::AuthenticationErrorType ||
       error.code == web::ASIHTTPRequest::InternalErrorWhileApplyingCredentialsType) &&
      request.responseStatusCode() == 401;
  if (unansweredChallenge && !overflowed_) {
    finished_(request, Reply{401, body_.toStdString()});
    return;
  }
  failed_(request, error);
}

} // namespace sharing
