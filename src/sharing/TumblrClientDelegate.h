#pragma once

#include "platform/foundation/Error.h"
#include "sharing/ServiceFailure.h"
#include "web/OAToken.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sharing {

class TumblrClient;

// One blog of the signed-in account: the name that goes into addresses, the title shown.
struct TumblrBlog {
  std::string blogName;
  std::string blogTitle;
  bool operator==(const TumblrBlog&) const = default;
};

using TumblrFailure = ServiceFailure;

// What the Tumblr client reports, on the main thread; each request ends with one answer or
// one failure.
class TumblrClientDelegate {
public:
  virtual ~TumblrClientDelegate() = default;
  virtual void tumblrClientDidObtainRequestToken(TumblrClient&, const web::OAToken& token) {
    (void)token;
  }
  virtual void tumblrClientDidObtainAccessToken(TumblrClient&, const web::OAToken& token) {
    (void)token;
  }
  virtual void tumblrClientDidListBlogs(TumblrClient&, const std::vector<TumblrBlog>& blogs) {
    (void)blogs;
  }
  virtual void tumblrClientDidPost(TumblrClient&) {}
  virtual void tumblrClientSentBytes(TumblrClient&, uint64_t sent, uint64_t total) {
    (void)sent, (void)total;
  }
  virtual void tumblrClientDidFail(TumblrClient&, const TumblrFailure& failure) = 0;
};

} // namespace sharing
