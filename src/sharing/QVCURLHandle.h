#pragma once

#include "sharing/QVCURLHandleDelegate.h"

#include <cstddef>
#include <optional>
#include <string>

// Moves shared preset files to and from the preset FTP account over libcurl. It knows
// nothing of presets: an upload stores a file under its Preset Code (the CRC-32 of its
// bytes), a download fetches one URL into a local file.
//
// Both transfers give up when no connection is made within the connect time-out or when
// fewer bytes than the low-speed limit move for the low-speed time, and both stop when the
// foundation::Thread they run on is cancelled. The account's password goes only over TLS,
// except to this machine. libcurl is set up once per process.
class QVCURLHandle {
public:
  // Posted on the main thread with the upload's percent under kPercentKey: 20 before the
  // transfer, 20 to 70 while it runs, 100 when it has succeeded.
  static constexpr const char* kProgressNotification = "PresetSharingProgressChanged";
  static constexpr const char* kPercentKey = "Percent";
  // A shared preset is a small property list; a larger download is refused.
  static constexpr size_t kMaxDownloadBytes = 1024 * 1024;
  static constexpr const char* kFileOpenError = "File open error";
  static constexpr const char* kUploadError = "CURL upload error";

  struct Timeouts {
    long connectSeconds = 15;
    long lowSpeedBytesPerSecond = 1;
    long lowSpeedSeconds = 30;
  };
  static Timeouts timeouts();
  // Shorter limits for tests; nothing restores the real ones.
  static void setTimeoutsForTesting(std::optional<Timeouts> timeouts);
  // For tests: transfers to `host` connect to 127.0.0.1 (same port) as if the name
  // resolved there, so that a server of the test stands for one across a network.
  static void setHostOnLoopbackForTesting(std::optional<std::string> host);

  // Reads the file whole, names it by its Preset Code under `ftpDirectory` (a URL ending in
  // "/") and uploads exactly the bytes it read. Runs on the calling thread (a worker) and
  // reports on the main thread: progress through kProgressNotification (the worker waits
  // until each value is delivered), then one of the delegate's upload operations.
  static void uploadFileFromPath(const std::string& path, const std::string& ftpDirectory,
                                 const std::string& userName, const std::string& password,
                                 QVCURLHandleDelegate* delegate);

  // Fetches `url` into `filePath` (created 0600 when the first bytes arrive, never through a
  // link). Runs on the calling thread and reports on it before returning.
  static void downloadFileFromFTPPath(const std::string& url, const std::string& filePath,
                                      const std::string& userName, const std::string& password,
                                      QVCURLHandleDelegate* delegate);

  static void notifyProgressWithObject(unsigned percent);

  // Whether a download's result code says the server has no file of that name.
  static bool isMissingRemoteFile(int resultCode);
  // Whether it says the file was larger than kMaxDownloadBytes.
  static bool isFileTooLarge(int resultCode);

  // libcurl's process-wide set-up; done by the first transfer when nobody did it before.
  static void ensureGlobalInit();
};
