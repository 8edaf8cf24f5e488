#pragma once

#include <optional>
#include <string>

namespace web {

// Every address and account the sharing services talk to, in one table. Each entry has a
// compiled-in default; a deployment or a test points it elsewhere with the environment
// variable "LUMI_ENDPOINT_<NAME>" (for example LUMI_ENDPOINT_PRESET_FTP_ROOT), and a test
// may also set an override in the process, which wins over both. Thread-safe.
class ServiceEndpoints {
public:
  enum Name {
    TwitterApi,        // Twitter's REST and xAuth interface
    TwitPicApi,        // the TwitPic upload interface
    FacebookGraph,     // the Facebook Graph interface
    FacebookSite,      // the Facebook site and its sign-in dialog
    TumblrApi,         // the Tumblr interface
    TumblrSite,        // the Tumblr site and its OAuth pages
    FlickrApi,         // the Flickr REST and upload interface
    FlickrSite,        // the Flickr site and its OAuth pages
    SmugMugApi,        // the SmugMug interface (the user and the albums)
    SmugMugSite,       // the SmugMug OAuth pages
    SmugMugUpload,     // the SmugMug upload interface
    PresetFtpRoot,     // the preset account's root folder: an "ftp" URL ending in "/"
    PresetFtpUser,     // the preset account's user name
    PresetFtpPassword, // the preset account's password
    Count
  };

  // The override, else the environment, else the default. Every web service's address
  // carries credentials (tokens, signatures, passwords): a plain "http" one is refused,
  // with a line on standard error, and the default serves, unless it names this machine
  // (127.0.0.0/8, ::1, "localhost").
  static std::string value(Name name);
  // Whether `address` may carry credentials: https, or http to this machine.
  static bool isSecureForCredentials(const std::string& address);
  // Whether the URL's host is this machine (127.0.0.0/8, ::1, "localhost"): nothing sent
  // there crosses a network.
  static bool namesThisMachine(const std::string& address);
  static std::string defaultValue(Name name);
  // "LUMI_ENDPOINT_" followed by the entry's name in capitals ("PRESET_FTP_ROOT").
  static std::string environmentVariable(Name name);
  // Nothing removes the override.
  static void setOverride(Name name, std::optional<std::string> value);
};

} // namespace web
