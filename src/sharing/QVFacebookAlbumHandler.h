#pragma once

#include "sharing/ServiceReplyReader.h"

#include "web/ASIFormDataRequest.h"
#include "web/ASIHTTPRequestDelegate.h"
#include "web/JsonValue.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sharing {

class QVFacebookAlbumHandler;

class QVFacebookAlbumHandlerDelegate {
public:
  virtual ~QVFacebookAlbumHandlerDelegate() = default;
  // The album list arrived (after a creation too: the list is fetched again).
  virtual void albumHandlerDelegateDidFinishRequest(QVFacebookAlbumHandler& handler) = 0;
  // The service refused or could not be reached; `message` is fit to show.
  virtual void albumHandlerDelegateDidFailRequest(QVFacebookAlbumHandler& handler,
                                                  const std::string& message) {}
};

// Lists the user's albums that accept uploads, in the service's order, and creates new
// ones. Made with the access token it then uses for every request. Main thread only.
class QVFacebookAlbumHandler {
public:
  enum OperationType { ListingAlbums = 0, CreatingAlbum = 1 };

  explicit QVFacebookAlbumHandler(std::string accessToken);
  ~QVFacebookAlbumHandler();

  void startCollectAlbumsInfos();
  void createNewAlbumWithName(const std::string& name);
  void cancel();

  const std::vector<web::JsonValue>& albumsInfos() const { return albumsInfos_; }
  void setAlbumsInfos(std::vector<web::JsonValue> albums) { albumsInfos_ = std::move(albums); }
  const std::optional<std::string>& createdAlbumID() const { return newAlbumID_; }
  void clearCreatedAlbumID() { newAlbumID_.reset(); }
  QVFacebookAlbumHandlerDelegate* delegate() const { return delegate_; }
  void setDelegate(QVFacebookAlbumHandlerDelegate* delegate) { delegate_ = delegate; }
  const std::string& accessToken() const { return accessToken_; }

private:
  void send(std::shared_ptr<web::ASIFormDataRequest> request, OperationType type);
  void replyArrived(const ServiceReplyReader::Reply& reply);
  void requestFailed(const foundation::Error& error);
  void fail(const std::string& message);

  std::string accessToken_;
  std::shared_ptr<web::ASIFormDataRequest> activeRequest_;
  std::vector<web::JsonValue> albumsInfos_;
  std::optional<std::string> newAlbumID_;
  OperationType operationType_ = ListingAlbums;
  QVFacebookAlbumHandlerDelegate* delegate_ = nullptr;
  ServiceReplyReader replyReader_{
      [this](web::ASIHTTPRequest&, const ServiceReplyReader::Reply& r) { replyArrived(r); },
      [this](web::ASIHTTPRequest&, const foundation::Error& e) { requestFailed(e); }};
};

} // namespace sharing
