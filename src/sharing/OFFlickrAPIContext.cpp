/*
 * Builds the address of the authorisation page; the path is appended directly, so the site's root
 * must end in a slash, and both values are encoded to keep the query intact.
 */
#include "sharing/OFFlickrAPIContext.h"

#include "web/ServiceEndpoints.h"
#include "web/StringURLEncoding.h"

namespace sharing {

std::string
OFFlickrAPIContext::userAuthorizationURLWithRequestToken(const std::string& requestToken,
                                                         const std::string& permission) const {
  return web::ServiceEndpoints::value(web::ServiceEndpoints::FlickrSite) +
         "oauth/authorize?oauth_token=" + web::encodedURLParameterString(requestToken) +
         "&perms=" + web::encodedURLParameterString(permission);
}

} // namespace sharing
