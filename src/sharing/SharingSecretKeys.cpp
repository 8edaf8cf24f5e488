/*
 * Gathers the settings keys of the panels' passwords and tokens from the panels' own constants and
 * registers them as secret in one call.
 */
#include "sharing/SharingSecretKeys.h"

#include "sharing/QVFacebookViewController.h"
#include "sharing/QVFlickrViewController.h"
#include "sharing/QVTumblrViewController.h"
#include "sharing/QVTwitterViewController.h"

#include "platform/foundation/UserDefaults.h"
#include "web/OAToken.h"

namespace sharing {

std::vector<std::string> SharingSecretKeys::keys() {
  std::vector<std::string> keys = {
      QVTwitterViewController::kUserPasswordKey,
      QVFacebookViewController::kAccessTokenKey,
      QVFlickrViewController::kAuthTokenKey,
      QVFlickrViewController::kTokenSecretKey,
  };
  // OAToken derives these key names from provider and prefix, so a panel that kept its token under
  // another pair would not be covered here.
  for (const auto& [provider, prefix] :
       {std::pair{QVTwitterViewController::kTokenProvider, QVTwitterViewController::kTokenPrefix},
        std::pair{QVTumblrViewController::kTokenProvider, QVTumblrViewController::kTokenPrefix}})
    for (std::string& key : web::OAToken::secretSettingsKeys(provider, prefix))
      keys.push_back(std::move(key));
  return keys;
}

void SharingSecretKeys::install() {
  foundation::UserDefaults::standardUserDefaults().registerSecretKeys(keys());
}

} // namespace sharing
