/*
 * Fetches the user's album list from the Graph path "me/albums" and posts new albums to the same
 * path, with one request under way at a time. A listing reply is filtered into albumsInfos_ and
 * reported to the delegate. A creation reply only yields the new ID and starts another listing, so
 * the delegate hears of success once the refreshed list is in. Errors at any step go to the
 * delegate as text.
 */
#include "sharing/QVFacebookAlbumHandler.h"

#include "sharing/QVFacebookAddresses.h"

#include "platform/services/QVSLocalization.h"
#include "web/ServiceErrorMessage.h"
#include "web/StringJSON.h"

#include <cstdio>

namespace sharing {

namespace {

// A missing or non-boolean flag counts as no.
bool canUpload(const web::JsonValue& album) {
  const web::JsonValue* flag = album.get("can_upload");
  return flag && flag->asBool() && *flag->asBool();
}

} // namespace

QVFacebookAlbumHandler::QVFacebookAlbumHandler(std::string accessToken)
    : accessToken_(std::move(accessToken)) {}

// The delegate goes first, so nothing that runs during the cancel can call it.
QVFacebookAlbumHandler::~QVFacebookAlbumHandler() {
  delegate_ = nullptr;
  cancel();
}

void QVFacebookAlbumHandler::cancel() {
  if (!activeRequest_) return;
  activeRequest_->clearDelegatesAndCancel();
  activeRequest_.reset();
}

void QVFacebookAlbumHandler::send(std::shared_ptr<web::ASIFormDataRequest> request,
                                  OperationType type) {
  // operationType_ describes the one active request, so an earlier request must be gone before the
  // type changes.
  cancel();
  operationType_ = type;
  activeRequest_ = std::move(request);
  replyReader_.attach(*activeRequest_);
  activeRequest_->startAsynchronous();
}

void QVFacebookAlbumHandler::startCollectAlbumsInfos() {
  send(web::ASIFormDataRequest::requestWithURL(
           QVFacebookAddresses::graphURL("me/albums", accessToken_)),
       ListingAlbums);
}

void QVFacebookAlbumHandler::createNewAlbumWithName(const std::string& name) {
  auto request = web::ASIFormDataRequest::requestWithURL(
      QVFacebookAddresses::graphURL("me/albums", accessToken_));
  request->addPostValue(name, "name");
  send(std::move(request), CreatingAlbum);
}

void QVFacebookAlbumHandler::fail(const std::string& message) {
  if (delegate_) delegate_->albumHandlerDelegateDidFailRequest(*this, message);
}

void QVFacebookAlbumHandler::replyArrived(const ServiceReplyReader::Reply& reply) {
  const int status = reply.status;
  const std::string& text = reply.body;
  // Dropped before the reply is handled, because a creation reply starts the next request from
  // here.
  activeRequest_.reset();
  const std::optional<web::JsonValue> json = web::JSONValue(text);
  if (status >= 400 || !json || !json->isDictionary()) {
    std::fprintf(stderr, "Facebook albums: the service answered %d\n", status);
    fail(web::ServiceErrorMessage::fromReply(text).value_or(
        services::QVSLocalization::localizedStringForKey("kStringFacebookAlbumsFailed")));
    return;
  }
  if (operationType_ == CreatingAlbum) {
    const web::JsonValue* id = json->get("id");
    if (id && id->asString() && !id->asString()->empty()) newAlbumID_ = *id->asString();
    startCollectAlbumsInfos();
    return;
  }
  // A reply without a "data" array ends as an empty list and still counts as success.
  std::vector<web::JsonValue> kept;
  if (const web::JsonValue* data = json->get("data"); data && data->asArray())
    for (const web::JsonValue& album : *data->asArray())
      if (album.isDictionary() && canUpload(album)) kept.push_back(album);
  albumsInfos_ = std::move(kept);
  if (delegate_) delegate_->albumHandlerDelegateDidFinishRequest(*this);
}

void QVFacebookAlbumHandler::requestFailed(const foundation::Error& error) {
  activeRequest_.reset();
  std::fprintf(stderr, "Facebook albums failed: %d\n", error.code);
  fail(services::QVSLocalization::localizedStringForKey("kStringFacebookAlbumsFailed"));
}

} // namespace sharing
