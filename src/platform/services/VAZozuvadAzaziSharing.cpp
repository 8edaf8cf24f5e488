// The service framework's operations for the share window and its panels: network state,
// notices, screen state, entry-field checks and the exported picture.
#include "platform/services/VAZozuvadAzazi.h"

#include "platform/foundation/PrivateTempFolder.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/NSImage.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>

namespace services {

namespace {

// Guards the override and the two callbacks below. Callbacks are copied under it and called after
// release, so they may call the setters without a deadlock.
std::mutex g_sharingMutex;
std::optional<bool> g_reachabilityOverride;
std::function<void(const std::string&)> g_dropdownPresenter;
std::function<std::optional<double>()> g_screenHeightProvider;

// Reads the interface list only and sends nothing, so true does not prove that a remote host
// answers. A failed query counts as no network.
bool hasRunningNetworkInterface() {
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) return false;
  bool found = false;
  for (ifaddrs* entry = interfaces; entry && !found; entry = entry->ifa_next) {
    // An interface can be listed without an address, and its family could not be read then.
    if (!entry->ifa_addr) continue;
    const int family = entry->ifa_addr->sa_family;
    const unsigned flags = entry->ifa_flags;
    found = (family == AF_INET || family == AF_INET6) && (flags & IFF_UP) &&
            (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
  }
  ::freeifaddrs(interfaces);
  return found;
}

bool isBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Counts the bytes that start a character: "né" is 6E C3 A9, and A9 is a continuation byte, so the
// result is 2.
size_t characterCount(const std::string& utf8) {
  // Continuation bytes (10xxxxxx) do not start a character.
  return size_t(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

} // namespace

bool VAZozuvadAzazi::connectedToNetwork() {
  {
    std::lock_guard lock(g_sharingMutex);
    if (g_reachabilityOverride) return *g_reachabilityOverride;
  }
  return hasRunningNetworkInterface();
}

void VAZozuvadAzazi::setNetworkReachabilityOverride(std::optional<bool> reachable) {
  std::lock_guard lock(g_sharingMutex);
  g_reachabilityOverride = reachable;
}

void VAZozuvadAzazi::displayDropdownAlertViewWithMessage(const std::string& message) {
  std::function<void(const std::string&)> presenter;
  {
    std::lock_guard lock(g_sharingMutex);
    presenter = g_dropdownPresenter;
  }
  if (presenter) {
    presenter(message);
  } else {
    std::fprintf(stderr, "Lumiscope Pro: %s\n", message.c_str());
  }
}

void VAZozuvadAzazi::setDropdownAlertPresenter(std::function<void(const std::string&)> presenter) {
  std::lock_guard lock(g_sharingMutex);
  g_dropdownPresenter = std::move(presenter);
}

// The limit itself is not small: 899 gives true, 900 gives false. Without a provider, or with an
// unknown height, the normal layout is kept.
bool VAZozuvadAzazi::needsToShowSmallerSharings() {
  std::function<std::optional<double>()> provider;
  {
    std::lock_guard lock(g_sharingMutex);
    provider = g_screenHeightProvider;
  }
  std::optional<double> height = provider ? provider() : std::nullopt;
  return height && *height < kSmallerSharingsScreenHeight;
}

void VAZozuvadAzazi::setAvailableScreenHeightProvider(
    std::function<std::optional<double>()> provider) {
  std::lock_guard lock(g_sharingMutex);
  g_screenHeightProvider = std::move(provider);
}

// The type is ignored, so the same rules hold for every field. Tabs and line breaks pass as
// blanks, but text made only of blanks is refused, as is empty text. The length counts characters,
// untrimmed: 256 two-byte letters pass although they take 512 bytes.
bool VAZozuvadAzazi::isTextFieldStringValid(const std::string& text, int) {
  const bool hasControl = std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, bytes of 0x80 and above are negative and would pass for control
    // characters without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && !isBlank(byte)) || byte == 0x7f;
  });
  if (hasControl) return false;
  const bool blank = std::all_of(text.begin(), text.end(),
                                 [](char c) { return isBlank(static_cast<unsigned char>(c)); });
  return !blank && characterCount(text) <= kMaxTextFieldLength;
}

std::optional<std::string>
VAZozuvadAzazi::preparedImagePathToExport(foundation::Error* error, const graphics::NSImage* image,
                                          const foundation::Value& properties) {
  // A missing image and an image without a bitmap end in the same error, before any file name is
  // made.
  graphics::ImageRef bitmap = image ? image->CGImage() : nullptr;
  if (!bitmap) {
    if (error) *error = {"NSCocoaErrorDomain", 4, "There is no picture to export."};
    return std::nullopt;
  }
  const std::filesystem::path path =
      foundation::PrivateTempFolder::uniqueFilePath("LumiscopePicture", ".jpg");
  if (path.empty()) {
    if (error) *error = {"NSPOSIXErrorDomain", EACCES, "The private temporary folder is missing."};
    return std::nullopt;
  }
  // Collected locally because `error` may be null; it is handed over only on failure.
  foundation::Error writeError;
  auto destination =
      imageio::ImageDestination::createWithPath(path.string(), imageio::kTypeJPEG, &writeError);
  // The path is returned only once finalize succeeds. A destination that could not be created and
  // a failed finalize both fall through to the clean-up.
  if (destination) {
    destination->addImage(bitmap, properties);
    if (destination->finalize(&writeError)) return path.string();
  }
  // Removes what a failed write may have left. Its own error is ignored so that the caller gets
  // the write error.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (error) *error = writeError;
  return std::nullopt;
}

} // namespace services
