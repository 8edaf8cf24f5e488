#pragma once

#include "app/PresetSharingHooks.h"
#include "sharing/QVCURLHandleDelegate.h"

#include <cstdint>
#include <memory>
#include <string>

class PostProcessesManager;
class PresetsSharedLoaderDelegate;

namespace foundation {
class Thread;
}

// Turns a Preset Code typed by the user into a new user preset: cleans the code, downloads
// the shared preset file from the preset FTP account on a worker, checks it (its checksum,
// its writer and version, its types and every effect it names) and hands the preset to its
// delegate on the main thread. Each load ends in exactly one answer; destroying the loader
// abandons a load without one. Main thread only.
class PresetsSharedLoader : public PresetSharingHooks::Loader, private QVCURLHandleDelegate {
public:
  static constexpr double kDownloadDelay = 0.1;

  explicit PresetsSharedLoader(PresetsSharedLoaderDelegate* delegate = nullptr);
  ~PresetsSharedLoader() override;
  PresetsSharedLoader(const PresetsSharedLoader&) = delete;
  PresetsSharedLoader& operator=(const PresetsSharedLoader&) = delete;

  PresetsSharedLoaderDelegate* delegate() const { return delegate_; }
  void setDelegate(PresetsSharedLoaderDelegate* delegate) { delegate_ = delegate; }
  // The version files are compared with; the running program's by default.
  void setApplicationVersion(std::string version) { applicationVersion_ = std::move(version); }

  // Starts a load: refused at once without a network or for a code that is not 1 to 8
  // hexadecimal digits once cleaned, else downloaded kDownloadDelay seconds later.
  void loadPresetWithCode(const std::string& code) override;
  // Downloads at once; the code must already be clean.
  void presetDownloadWithCode(const std::string& code);
  bool isLoading() const;

  // Upper case, with everything that is not a letter or a digit trimmed from both ends.
  static std::string cleanedCode(const std::string& typed);
  static int64_t integerFromVersionString(const std::string& version);

private:
  // Called on the download's worker; they hand over to the main thread.
  void qvCurlHandleDownloadSucceededWithFileAtPath(const std::string& path) override;
  void qvCurlHandleDownloadFailedWithErrorString(const std::string& error, int resultCode) override;
  void downloadSucceeded(const std::string& code);
  void downloadFailed(const std::string& error, int resultCode);
  void endDownload();
  void fail(const std::string& message);

  PresetsSharedLoaderDelegate* delegate_ = nullptr;
  std::string applicationVersion_;
  std::unique_ptr<foundation::Thread> download_;
  std::string downloadPath_;
  std::string downloadCode_;
};
