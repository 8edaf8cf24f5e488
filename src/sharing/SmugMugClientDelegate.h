#pragma once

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

// How a SmugMug request ended badly.
struct SmugMugFailure {
  enum Kind {
    Unreachable,     // no answer: the network or the connection failed
    Refused,         // the service answered with an error
    SignInWithdrawn, // the service no longer takes the stored access token
    NotUnderstood    // an answer without what was asked for
  };
  Kind kind = Unreachable;
  // The service's own words when it sent some, else the status or the transport's error.
  std::string message;
};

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
