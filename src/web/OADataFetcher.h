#pragma once

#include "platform/foundation/Error.h"
#include "web/OAMutableURLRequest.h"
#include "web/OAServiceTicket.h"
#include "web/URLConnection.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

namespace web {

// Sends one signed request and tells its caller the outcome on the main thread: the
// success operation with the received bytes once the service answered (whatever the
// status: the ticket says whether it was below 400), or the failure operation with the
// error when the connection failed or timed out. The request keeps its own time-out (10 s
// for a signed request). cancel(), a new fetch or the fetcher's end silences it; each fetch
// ends with at most one call.
class OADataFetcher : private URLConnectionDelegate {
public:
  using DidFinish = std::function<void(const OAServiceTicket& ticket, const QByteArray& data)>;
  using DidFail =
      std::function<void(const OAServiceTicket& ticket, const foundation::Error& error)>;

  OADataFetcher() = default;
  ~OADataFetcher() override;
  OADataFetcher(const OADataFetcher&) = delete;
  OADataFetcher& operator=(const OADataFetcher&) = delete;

  // Signs the request (prepare) and sends it; an earlier fetch is dropped unheard.
  void fetchDataWithRequest(std::shared_ptr<OAMutableURLRequest> request, DidFinish didFinish,
                            DidFail didFail);
  // The same with a delegate (not owned: cancel before it goes) and two of its operations.
  template <typename Delegate>
  void fetchDataWithRequest(std::shared_ptr<OAMutableURLRequest> request, Delegate* delegate,
                            void (Delegate::*didFinish)(const OAServiceTicket&, const QByteArray&),
                            void (Delegate::*didFail)(const OAServiceTicket&,
                                                      const foundation::Error&)) {
    fetchDataWithRequest(
        std::move(request),
        [delegate, didFinish](const OAServiceTicket& t, const QByteArray& d) {
          (delegate->*didFinish)(t, d);
        },
        [delegate, didFail](const OAServiceTicket& t, const foundation::Error& e) {
          (delegate->*didFail)(t, e);
        });
  }

  // Stops the fetch; neither operation is called afterwards.
  void cancel();
  bool isFetching() const { return connection_ != nullptr; }
  const std::shared_ptr<OAMutableURLRequest>& request() const { return request_; }

private:
  void connectionDidReceiveResponse(URLConnection&, const URLResponse& response) override;
  void connectionDidReceiveData(URLConnection&, const QByteArray& data) override;
  void connectionDidFailWithError(URLConnection&, const foundation::Error& error) override;
  void connectionDidFinishLoading(URLConnection&) override;
  // Ends the fetch and hands back what the caller is to hear.
  std::pair<DidFinish, DidFail> finishFetch();

  std::shared_ptr<OAMutableURLRequest> request_;
  std::optional<URLResponse> response_;
  QByteArray responseData_;
  std::unique_ptr<URLConnection> connection_;
  DidFinish didFinish_;
  DidFail didFail_;
};

} // namespace web
