/*
 * Fetches a shared preset by its code. loadPresetWithCode checks the typed text and schedules the
 * download, and presetDownloadWithCode runs it on a worker. The curl callbacks pass the result to
 * the main thread, where the file is read, checked and handed to the delegate, or an error is
 * reported through fail. endDownload is the common clean-up: it runs before a new download, after
 * each result and in the destructor.
 */
#include "sharing/PresetsSharedLoader.h"

#include "app/PresetsSharedLoaderDelegate.h"
#include "engine/CustomPreset.h"
#include "engine/PostProcessesManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PrivateTempFolder.h"
#include "platform/foundation/Thread.h"
#include "platform/services/QVSLocalization.h"
#include "platform/services/VAZozuvadAzazi.h"
#include "sharing/Crc32.h"
#include "sharing/QVCURLHandle.h"
#include "sharing/SharedPresetFile.h"
#include "web/ServiceEndpoints.h"

#include <QString>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using foundation::MainThread;
using web::ServiceEndpoints;

using services::localized;

// The file as downloaded, or nothing when it is larger than a shared preset may be.
std::vector<uint8_t> readDownloadedFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes;
  char chunk[16384];
  // Reading stops once the buffer has passed kMaxBytes, so a huge file is never loaded whole: at
  // most kMaxBytes + 16384 bytes come back. A file that cannot be opened gives an empty vector.
  while (in && bytes.size() <= SharedPresetFile::kMaxBytes) {
    in.read(chunk, sizeof chunk);
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
  }
  return bytes;
}

} // namespace

PresetsSharedLoader::PresetsSharedLoader(PresetsSharedLoaderDelegate* delegate)
    : delegate_(delegate),
      applicationVersion_(foundation::Bundle::mainBundle()
                              .objectForInfoDictionaryKey("CFBundleShortVersionString")
                              .value_or("")) {}

PresetsSharedLoader::~PresetsSharedLoader() {
  // Waits for the worker, whose lambda uses `this`.
  endDownload();
}

bool PresetsSharedLoader::isLoading() const {
  // Still false during the delay before the download starts, and true until the result is handled,
  // even if the worker has already finished.
  return download_ != nullptr;
}

// Upper-cases the text and trims everything but letters and digits from both ends: " (1a2b3c4d). "
// becomes "1A2B3C4D". Characters inside stay, so "1a-2b" becomes "1A-2B"; text without a letter or
// digit becomes empty.
std::string PresetsSharedLoader::cleanedCode(const std::string& typed) {
  const QString upper = QString::fromStdString(typed).toUpper();
  qsizetype first = 0, last = upper.size();
  while (first < last && !upper.at(first).isLetterOrNumber())
    ++first;
  while (last > first && !upper.at(last - 1).isLetterOrNumber())
    --last;
  return upper.mid(first, last - first).toStdString();
}

int64_t PresetsSharedLoader::integerFromVersionString(const std::string& version) {
  return SharedPresetFile::integerFromVersionString(version);
}

void PresetsSharedLoader::fail(const std::string& message) {
  if (delegate_) delegate_->presetsSharedLoaderDidFailLoadPresetWithErrorMessage(*this, message);
}

void PresetsSharedLoader::loadPresetWithCode(const std::string& code) {
  // A new load replaces one still running.
  MainThread::cancelPrevious(curlHandleGuard(), "presetDownload");
  endDownload();
  if (!services::VAZozuvadAzazi::connectedToNetwork()) {
    fail(localized("kStringNoNetworkConnection"));
    return;
  }
  // Codes are always the hexadecimal text of a checksum: anything else would only become
  // part of a URL.
  const std::string cleaned = cleanedCode(code);
  if (!crc32FromPresetCode(cleaned)) {
    fail(localized("kStringInvalidPresetCode"));
    return;
  }
  // The guard and the name match those given to cancelPrevious above, so a second load within the
  // delay replaces the first.
  MainThread::performAfter(
      kDownloadDelay, [this, cleaned] { presetDownloadWithCode(cleaned); }, curlHandleGuard(),
      "presetDownload");
}

void PresetsSharedLoader::presetDownloadWithCode(const std::string& code) {
  endDownload();
  // The code becomes the end of the URL, so only its cleaned form is accepted: a lower-case or
  // padded code is refused here, not corrected.
  if (!crc32FromPresetCode(code) || code != cleanedCode(code)) {
    fail(localized("kStringInvalidPresetCode"));
    return;
  }
  const std::filesystem::path path =
      foundation::PrivateTempFolder::uniqueFilePath("preset", ".plist");
  if (path.empty()) {
    fail(localized("kStringPresetTemporaryFileError"));
    return;
  }
  // Stored before the worker starts, so that endDownload can remove even a partly written file.
  downloadPath_ = path.string();
  downloadCode_ = code;
  const std::string url = ServiceEndpoints::value(ServiceEndpoints::PresetFtpRoot) + code;
  const std::string user = ServiceEndpoints::value(ServiceEndpoints::PresetFtpUser);
  const std::string password = ServiceEndpoints::value(ServiceEndpoints::PresetFtpPassword);
  download_ = std::make_unique<foundation::Thread>(
      [this, url, target = downloadPath_, user, password](foundation::Thread&) {
        QVCURLHandle::downloadFileFromFTPPath(url, target, user, password, this);
      });
  download_->start();
}

void PresetsSharedLoader::qvCurlHandleDownloadSucceededWithFileAtPath(const std::string&) {
  // downloadSucceeded joins the worker through endDownload, so it must run on the main thread and
  // not on the worker. The code is copied now, because a later load overwrites downloadCode_.
  MainThread::perform([this, code = downloadCode_] { downloadSucceeded(code); }, curlHandleGuard());
}

void PresetsSharedLoader::qvCurlHandleDownloadFailedWithErrorString(const std::string& error,
                                                                    int resultCode) {
  MainThread::perform([this, error, resultCode] { downloadFailed(error, resultCode); },
                      curlHandleGuard());
}

// Stops a running download, waits for its worker and removes its file.
void PresetsSharedLoader::endDownload() {
  if (download_) {
    download_->cancel();
    download_->join();
    download_.reset();
  }
  if (!downloadPath_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(downloadPath_, ignored);
    downloadPath_.clear();
  }
}

void PresetsSharedLoader::downloadSucceeded(const std::string& code) {
  // The file must be read before endDownload, which deletes it.
  const std::vector<uint8_t> bytes = readDownloadedFile(downloadPath_);
  endDownload();
  PostProcessesManager& effects = PostProcessesManager::sharedPostProcessesManager();
  SharedPresetFile::Reading reading =
      SharedPresetFile::presetFromBytes(bytes, code, applicationVersion_, effects);
  // A refused file yields no preset but a string key for the reason, which is logged as it is and
  // shown localised.
  if (!reading.preset) {
    std::fprintf(stderr, "Shared preset %s refused: %s\n", code.c_str(),
                 reading.failureKey.c_str());
    fail(localized(reading.failureKey));
    return;
  }
  if (delegate_) delegate_->presetsSharedLoaderRecievedPreset(*this, std::move(reading.preset));
}

void PresetsSharedLoader::downloadFailed(const std::string& error, int resultCode) {
  endDownload();
  std::fprintf(stderr, "%s\n", error.c_str());
  // A missing file means an unknown code, and one that is too large cannot be a usable preset, so
  // both get a text of their own; other errors are shown as reported.
  if (QVCURLHandle::isMissingRemoteFile(resultCode))
    fail(localized("kStringNoPresetCodeInDatabase"));
  else if (QVCURLHandle::isFileTooLarge(resultCode))
    fail(localized("kStringIncompatiblePresetText"));
  else
    fail(error);
}
