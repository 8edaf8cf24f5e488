#include "web/RLTwitterHTTPURLConnection.h"

#include "web/StringUUID.h"

namespace web {

namespace {

// A signing request computes its "Authorization" header now, just before it is sent.
const NSMutableURLRequest& prepared(NSMutableURLRequest& request) {
  request.prepare();
  return request;
}

} // namespace

RLTwitterHTTPURLConnection::RLTwitterHTTPURLConnection(NSMutableURLRequest& request,
                                                       URLConnectionDelegate* delegate,
                                                       int32_t requestType, int32_t responseType,
                                                       Options options)
    : URLConnection(prepared(request), delegate, options), requestType_(requestType),
      responseType_(responseType), identifier_(stringWithNewUUID()), URL_(request.URL()) {}

} // namespace web
