#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <string>

namespace sharing {

class OFFlickrAPIRequest;

// What a Flickr request reports, on the main thread; each request ends with one completion,
// one obtained token or one failure.
class OFFlickrAPIRequestDelegate {
public:
  virtual ~OFFlickrAPIRequestDelegate() = default;
  virtual void flickrAPIRequestDidObtainOAuthRequestToken(OFFlickrAPIRequest&,
                                                          const std::string& token,
                                                          const std::string& secret) {
    (void)token, (void)secret;
  }
  virtual void flickrAPIRequestDidObtainOAuthAccessToken(
      OFFlickrAPIRequest&, const std::string& token, const std::string& secret,
      const std::string& userFullName, const std::string& userName, const std::string& userNSID) {
    (void)token, (void)secret, (void)userFullName, (void)userName, (void)userNSID;
  }
  // The reply's content: each element a dictionary of its attributes, its child elements
  // (several of one name become an array) and its text under "_text".
  virtual void flickrAPIRequestDidCompleteWithResponse(OFFlickrAPIRequest&,
                                                       const foundation::Value& response) {
    (void)response;
  }
  virtual void flickrAPIRequestImageUploadSentBytes(OFFlickrAPIRequest&, uint64_t sent,
                                                    uint64_t total) {
    (void)sent, (void)total;
  }
  virtual void flickrAPIRequestDidFailWithError(OFFlickrAPIRequest&,
                                                const foundation::Error& error) = 0;
};

} // namespace sharing
