/*
 * Composes the default User-Agent text from the main bundle's info dictionary, the running
 * kernel's release and the system locale. The lookups are kept apart from the formatting, so
 * format() depends on its arguments alone. A missing version does not prevent a result, while a
 * missing name or kernel release does.
 */
#include "web/http/HttpUserAgent.h"

#include "platform/foundation/Bundle.h"

#include <QLocale>

#include <sys/utsname.h>

namespace web {

std::optional<std::string> HttpUserAgent::format(const std::optional<std::string>& name,
                                                 const std::optional<std::string>& shortVersion,
                                                 const std::optional<std::string>& bundleVersion,
                                                 const std::string& systemVersion,
                                                 const std::string& locale) {
  if (!name || systemVersion.empty()) return std::nullopt;
  std::string version;
  // Short version 2.1 with bundle version 2.1 gives "2.1"; with bundle version 345 it gives "2.1
  // rv:345".
  if (shortVersion && bundleVersion)
    version =
        *shortVersion == *bundleVersion ? *shortVersion : *shortVersion + " rv:" + *bundleVersion;
  else if (shortVersion)
    version = *shortVersion;
  else if (bundleVersion)
    version = *bundleVersion;
  return *name + " " + version + " (X11; Linux " + systemVersion + "; " + locale + ")";
}

std::optional<std::string> HttpUserAgent::defaultUserAgentString() {
  const foundation::Bundle& bundle = foundation::Bundle::mainBundle();
  auto name = bundle.objectForInfoDictionaryKey("CFBundleDisplayName");
  // The plain bundle name stands in only when there is no display name.
  if (!name) name = bundle.objectForInfoDictionaryKey("CFBundleName");
  utsname system{};
  if (uname(&system) != 0) return std::nullopt;
  return format(name, bundle.objectForInfoDictionaryKey("CFBundleShortVersionString"),
                bundle.objectForInfoDictionaryKey("CFBundleVersion"), system.release,
                QLocale::system().name().toStdString());
}

} // namespace web
