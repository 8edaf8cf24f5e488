#pragma once

#include "sharing/ServiceFailure.h"
#include "web/OAToken.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sharing {

class SmugMugClient;

// One album of the signed-in account: its title and the address uploads name it by.
struct SmugMugAlbum {
  std::string title;
  std::string uri;
  bool operator==(const SmugMugAlbum&) const = default;
};

using SmugMugFailure = ServiceFailure;

// What the SmugMug client reports, on the main thread; each request ends with one answer or
// one failure (none after cancel()).
class SmugMugClientDelegate {
public:
  virtual ~SmugMugClientDelegate() = default;
  virtual void smugMugClientDidObtainRequestToken(SmugMugClient&, const web::OAToken& token) {
    (void)token;
  }
  virtual void smugMugClientDidObtainAccessToken(SmugMugClient&, const web::OAToken& token) {
    (void)token;
  }
  virtual void smugMugClientDidListAlbums(SmugMugClient&, const std::string& userName,
                                          const std::vector<SmugMugAlbum>& albums) {
    (void)userName, (void)albums;
  }
  virtual void smugMugClientDidUpload(SmugMugClient&, const std::string& imageAddress) {
    (void)imageAddress;
  }
  virtual void smugMugClientSentBytes(SmugMugClient&, uint64_t sent, uint64_t total) {
    (void)sent, (void)total;
  }
  virtual void smugMugClientDidFail(SmugMugClient&, const SmugMugFailure& failure) = 0;
};

} // namespace sharing
