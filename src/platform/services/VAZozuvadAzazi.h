#pragma once

#include "platform/foundation/Error.h"

#include <functional>
#include <optional>
#include <string>

namespace foundation {
class Value;
}
namespace graphics {
class NSImage;
}

namespace services {

// The service framework's system queries.
class VAZozuvadAzazi {
public:
  // A screen with two pixels (or more) per point, as the interface reports it; standard
  // resolution until it does. Only drawing on the screen follows it (sharper layers).
  static bool isRetina();
  static bool parentScreenIsRetina() { return isRetina(); }
  // Tests set a ratio here to stand for such a screen.
  static void setScreenPixelRatio(double ratio);
  // Pictures are backed one pixel per point on every screen: their sizes are pixels, so
  // what is saved, framed or uploaded never depends on the screen it was made on.
  static double backingScaleFactor() { return 1.0; }
  // The system version in the dotted form callers compare by its float value.
  static std::string systemVersion();
  // Set once at start-up ("PB"); read by the about and registration windows.
  static void setProVersionSuffix(const std::string& suffix);
  static std::string proVersionSuffix();
  // Notes that the application ran (the framework's own bookkeeping; nothing is sent).
  static void reportAsRun();
  static int runReports();
  // 1 when the running system is later than `version`, 0 when equal, -1 when earlier;
  // versions compare component by component ("10.10" is later than "10.9").
  static int currentVersionCompare(const std::string& version);
  static int compareVersions(const std::string& left, const std::string& right);

  // ---- sharing ---------------------------------------------------------------------------
  // True when an interface other than loopback is up and running with an address.
  static bool connectedToNetwork();
  // Tests fix the answer; nullopt goes back to asking the system.
  static void setNetworkReachabilityOverride(std::optional<bool> reachable);
  // A short notice over the active window that goes away by itself; returns at once. With
  // no presenter installed (no interface) the text goes to standard error.
  static void displayDropdownAlertViewWithMessage(const std::string& message);
  static void setDropdownAlertPresenter(std::function<void(const std::string&)> presenter);
  // The share window's smaller layout: the screen leaves less than 900 pixels of height.
  static bool needsToShowSmallerSharings();
  static constexpr double kSmallerSharingsScreenHeight = 900;
  // Where the interface reports the available screen height (nullopt: unknown).
  static void setAvailableScreenHeightProvider(std::function<std::optional<double>()> provider);
  // User names and passwords (type 1) and the other entry fields: not empty once blanks are
  // trimmed, at most 256 characters, no control characters.
  static bool isTextFieldStringValid(const std::string& text, int type);
  static constexpr size_t kMaxTextFieldLength = 256;
  // Writes `image` as a JPEG with `properties` to a new private file (0600, unique name, in
  // the process's private folder, gone when the process ends) and answers its path.
  static std::optional<std::string> preparedImagePathToExport(foundation::Error* error,
                                                              const graphics::NSImage* image,
                                                              const foundation::Value& properties);
};

} // namespace services
