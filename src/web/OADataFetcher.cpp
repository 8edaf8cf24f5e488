/*
 * Runs one connection at a time for a signed request, gathers its response and bytes, and reports
 * the end through one of two stored operations. Both endings build the ticket first, take the
 * operations out through finishFetch and make the call last, because nothing of the fetcher may be
 * touched after it.
 */
#include "web/OADataFetcher.h"

#include "platform/foundation/MainThread.h"

namespace web {

OADataFetcher::~OADataFetcher() {
  cancel();
}

void OADataFetcher::fetchDataWithRequest(std::shared_ptr<OAMutableURLRequest> request,
                                         DidFinish didFinish, DidFail didFail) {
  // Must come before the new operations are stored, since it clears them.
  cancel();
  request_ = std::move(request);
  didFinish_ = std::move(didFinish);
  didFail_ = std::move(didFail);
  response_.reset();
  responseData_.clear();
  // A null request sends nothing, and neither operation is called.
  if (!request_) return;
  request_->prepare();
  connection_ =
      std::make_unique<URLConnection>(*request_, static_cast<URLConnectionDelegate*>(this));
}

void OADataFetcher::cancel() {
  didFinish_ = nullptr;
  didFail_ = nullptr;
  if (!connection_) return;
  connection_->cancel();
  // The connection may be the caller: it goes on the next pass.
  std::shared_ptr<URLConnection> finished = std::move(connection_);
  foundation::MainThread::perform([finished] {});
}

void OADataFetcher::connectionDidReceiveResponse(URLConnection&, const URLResponse& response) {
  response_ = response;
  // A further response replaces the earlier one, so the bytes gathered for that one go too.
  responseData_.clear();
}

void OADataFetcher::connectionDidReceiveData(URLConnection&, const QByteArray& data) {
  responseData_.append(data);
}

std::pair<OADataFetcher::DidFinish, OADataFetcher::DidFail> OADataFetcher::finishFetch() {
  // Moved out before cancel(), which would otherwise clear them unheard.
  std::pair<DidFinish, DidFail> operations{std::move(didFinish_), std::move(didFail_)};
  cancel();
  return operations;
}

void OADataFetcher::connectionDidFinishLoading(URLConnection&) {
  // 399 still succeeds and 400 doesn't; a missing response also counts as not succeeded.
  const bool succeeded = response_ && response_->statusCode < 400;
  const OAServiceTicket ticket(request_, response_, responseData_, succeeded);
  const QByteArray data = responseData_;
  // The caller may start another fetch, or destroy this one, from its operation.
  auto [didFinish, didFail] = finishFetch();
  if (didFinish) didFinish(ticket, data);
}

void OADataFetcher::connectionDidFailWithError(URLConnection&, const foundation::Error& error) {
  const OAServiceTicket ticket(request_, response_, responseData_, false);
  auto [didFinish, didFail] = finishFetch();
  if (didFail) didFail(ticket, error);
}

} // namespace web
