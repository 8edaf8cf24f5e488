#include "sharing/PresetsShareViewController.h"

#include "engine/CustomPreset.h"
#include "kit/LXDialogButton.h"
#include "kit/LXProgressBar.h"
#include "platform/foundation/PrivateTempFolder.h"
#include "platform/foundation/Thread.h"
#include "platform/services/QVSLocalization.h"
#include "sharing/PresetSharingNetwork.h"
#include "sharing/QVCURLHandle.h"
#include "sharing/SharedPresetFile.h"
#include "web/ServiceEndpoints.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

using appkit::Rect;
using web::ServiceEndpoints;

std::string localized(const std::string& key) {
  return services::QVSLocalization::localizedStringForKey(key, "");
}

appkit::TextField* addLabel(appkit::View& root, const std::string& text, const Rect& frame,
                            double size, appkit::TextAlignment alignment) {
  auto* label = appkit::TextField::labelWithString(text, frame);
  label->setFont(appkit::Font::fontWithName("Helvetica", size));
  label->setTextColor({1, 1, 1, 1});
  label->setAlignment(alignment);
  root.addSubview(label);
  return label;
}

bool writeAll(int descriptor, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(descriptor, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

} // namespace

PresetsShareViewController::PresetsShareViewController(std::shared_ptr<CustomPreset> preset)
    : preset_(std::move(preset)) {
  if (!preset_) return;
  presetDictionary_ = SharedPresetFile::dictionaryForPreset(*preset_);
  writePresetFile();
}

PresetsShareViewController::~PresetsShareViewController() {
  progressObserver_.reset();
  endUpload();
}

// The file has a name of its own in the private folder: two shares never write over each
// other, and the bytes uploaded are the bytes whose checksum names them.
void PresetsShareViewController::writePresetFile() {
  const std::vector<uint8_t> bytes = SharedPresetFile::bytesForPreset(*preset_);
  if (bytes.empty()) return;
  std::filesystem::path path;
  const int descriptor = foundation::PrivateTempFolder::createUniqueFile("preset", ".plist", &path);
  if (descriptor < 0) return;
  const bool written = writeAll(descriptor, bytes);
  ::close(descriptor);
  if (written) {
    presetFilePath_ = path.string();
  } else {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
}

bool PresetsShareViewController::isUploading() const {
  return upload_ && !upload_->isFinished();
}

std::unique_ptr<appkit::View> PresetsShareViewController::loadView() {
  auto root = std::make_unique<appkit::View>(Rect({0, 0}, kViewSize));
  addLabel(*root, localized("Share Preset"), Rect(40, 250, 300, 24), 18,
           appkit::TextAlignment::Center);
  addLabel(*root, localized("Preset Name:"), Rect(20, 200, 120, 22), 16,
           appkit::TextAlignment::Right);
  presetNameTextField_ =
      addLabel(*root, "", Rect(150, 200, 210, 22), 16, appkit::TextAlignment::Left);
  addLabel(*root, localized("Preset Code:"), Rect(20, 160, 120, 22), 16,
           appkit::TextAlignment::Right);
  presetCodeTextField_ =
      addLabel(*root, "", Rect(150, 158, 210, 26), 20, appkit::TextAlignment::Left);
  presetCodeTextField_->setSelectable(true);
  auto* bar = new kit::LXProgressBar(Rect(40, 122, 300, 16));
  root->addSubview(bar);
  progressBar_ = bar;
  statusTextField_ = addLabel(*root, "", Rect(20, 92, 340, 18), 12, appkit::TextAlignment::Center);
  statusTextField_->setTextColor({1, 1, 1, 0.6});
  auto* copy = new kit::LXDialogButton(Rect(115, 35, 150, kit::LXDialogButton::kNormalHeight));
  copy->setTitle(localized("Copy Code"));
  copy->setAction([this](appkit::Control&) { buttonClipboardClick(); });
  copy->setEnabled(false);
  root->addSubview(copy);
  clipboardButton_ = copy;
  return root;
}

void PresetsShareViewController::viewDidLoad() {
  if (preset_) presetNameTextField_->setStringValue(preset_->name());
  startUpload();
}

void PresetsShareViewController::startUpload() {
  if (presetFilePath_.empty()) {
    showStatus("kStringPresetShareFailed");
    return;
  }
  if (!PresetSharingNetwork::connectedToNetwork()) {
    std::fprintf(stderr, "ERROR: no network connection\n");
    showStatus("kStringNoNetworkConnection");
    return;
  }
  progressObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
      QVCURLHandle::kProgressNotification, nullptr, [this](const foundation::Notification& n) {
        if (const foundation::Value* percent = n.userInfo.get(QVCURLHandle::kPercentKey))
          if (progressBar_) progressBar_->setDoubleValue(double(percent->toInteger()));
      });
  showStatus("kStringPresetShareUploading");
  const std::string path = presetFilePath_;
  const std::string root = ServiceEndpoints::value(ServiceEndpoints::PresetFtpRoot);
  const std::string user = ServiceEndpoints::value(ServiceEndpoints::PresetFtpUser);
  const std::string password = ServiceEndpoints::value(ServiceEndpoints::PresetFtpPassword);
  upload_ = std::make_unique<foundation::Thread>([=, this](foundation::Thread&) {
    QVCURLHandle::uploadFileFromPath(path, root, user, password, this);
  });
  upload_->start();
}

// Stops an upload still running, waits for its worker and removes the file.
void PresetsShareViewController::endUpload() {
  if (upload_) {
    upload_->cancel();
    upload_->join();
    upload_.reset();
  }
  if (!presetFilePath_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(presetFilePath_, ignored);
    presetFilePath_.clear();
  }
}

void PresetsShareViewController::showStatus(const std::string& key) {
  if (statusTextField_) statusTextField_->setStringValue(localized(key));
}

void PresetsShareViewController::qvCurlHandleUploadSucceededWithCRC32(const std::string& code) {
  endUpload();
  progressObserver_.reset();
  if (presetCodeTextField_) presetCodeTextField_->setStringValue(code);
  if (clipboardButton_) clipboardButton_->setEnabled(true);
  showStatus("kStringPresetShareDone");
}

void PresetsShareViewController::qvCurlHandleUploadFailedWithErrorString(const std::string& error) {
  endUpload();
  progressObserver_.reset();
  std::fprintf(stderr, "%s\n", error.c_str());
  if (progressBar_) progressBar_->setHidden(true);
  showStatus("kStringPresetShareFailed");
}

void PresetsShareViewController::buttonClipboardClick() {
  if (!presetCodeTextField_ || presetCodeTextField_->stringValue().empty()) return;
  QGuiApplication::clipboard()->setText(
      QString::fromStdString(presetCodeTextField_->stringValue()));
  showStatus("kStringPresetCodeCopied");
}
