/*
 * Gives the sharing tests a picture to share, a way to let queued work run and a fake service
 * panel whose calls are counted. A test asks SharingFixture for a fake panel; the share window
 * later builds it through the registered factory, and the shared PanelLog tells what reached the
 * panel even after it is destroyed. The fixture's constructor fixes the notice presenter, the
 * network answer and the screen height for the process, and its destructor takes them and the
 * panel factories out again.
 */
#pragma once

#include "sharing/QVServicePendingViewController.h"
#include "sharing/SharingWindowController.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/NSImage.h"
#include "platform/services/VAZozuvadAzazi.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace sharingtest {

// A picture of `width` by `height` pixels with a diagonal ramp.
inline std::shared_ptr<const graphics::NSImage> picture(int width, int height) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
      // Runs from 0 in the first column to 255 in the last: at width 64, x = 63 gives 63 * 255 /
      // 63 = 255. The max() keeps a picture one pixel wide from dividing by zero.
      p[0] = uint8_t((x * 255) / std::max(1, width - 1));
      p[1] = uint8_t((y * 255) / std::max(1, height - 1));
      p[2] = 60;
      p[3] = 255;
    }
  auto bitmap = graphics::Image::create(width, height, graphics::PixelLayout::RGBX8,
                                        size_t(width) * 4, std::move(pixels));
  return graphics::NSImage::imageWithCGImage(bitmap);
}

inline void settle(int milliseconds = 60) {
  // Runs the main thread's pending work and Qt's events in turn for the full time, even when
  // nothing is queued. Tests call it before checking for effects that are put off, such as a
  // panel's destruction.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < until) {
    foundation::MainThread::processPending();
    QApplication::processEvents();
  }
}

// What a service panel did, kept after the panel is gone.
struct PanelLog {
  int cancelRequests = 0;
  int performs = 0;
  int logOuts = 0;
  bool destroyed = false;
};

// A web-service panel standing in for the real ones: it reports through the share window's
// common upload steps and asks for release as every panel does.
class FakeServicePanel : public sharing::QVServicePendingViewController {
public:
  FakeServicePanel(sharing::SharingService service, std::shared_ptr<PanelLog> log, bool canUpload)
      : QVServicePendingViewController(service, "Fake"), log_(std::move(log)),
        canUpload_(canUpload) {}
  ~FakeServicePanel() override { log_->destroyed = true; }
  void cancelRequest() override { ++log_->cancelRequests; }
  // Counts the call and uploads nothing, so a test that wants an upload under way calls the
  // window's startUploading() itself.
  void performOperation() override { ++log_->performs; }
  bool canUpload() override { return canUpload_; }
  bool respondsToLogOut() const override { return true; }
  void logOut() override { ++log_->logOuts; }
  void setCanUpload(bool value) { canUpload_ = value; }

private:
  std::shared_ptr<PanelLog> log_;
  bool canUpload_;
};

// Notices the service framework would show, recorded; the network answer fixed.
class SharingFixture : public ::testing::Test {
protected:
  SharingFixture() {
    // The lambda holds `this`, so the destructor must remove the presenter before `notices` is
    // gone.
    services::VAZozuvadAzazi::setDropdownAlertPresenter(
        [this](const std::string& message) { notices.push_back(message); });
    services::VAZozuvadAzazi::setNetworkReachabilityOverride(true);
    // 1200 is tall enough for the normal layout; a test of the smaller one sets its own height.
    services::VAZozuvadAzazi::setAvailableScreenHeightProvider([] { return 1200.0; });
  }
  ~SharingFixture() override {
    // A derived fixture's members, its window among them, are already destroyed when this body
    // runs, so no open window loses its factory here.
    for (auto service : {sharing::SharingService::Mail, sharing::SharingService::Twitter,
                         sharing::SharingService::Facebook, sharing::SharingService::Tumblr,
                         sharing::SharingService::Flickr})
      sharing::SharingWindowController::setPanelFactory(service, nullptr);
    services::VAZozuvadAzazi::setDropdownAlertPresenter(nullptr);
    services::VAZozuvadAzazi::setNetworkReachabilityOverride(std::nullopt);
    services::VAZozuvadAzazi::setAvailableScreenHeightProvider(nullptr);
    settle();
  }

  // Makes `service`'s button open a fake panel logging to the returned log.
  std::shared_ptr<PanelLog> useFakePanel(sharing::SharingService service, bool canUpload) {
    // The test and the factory share the log, and the panel gets a share too, so it can still be
    // read once the panel is destroyed.
    auto log = std::make_shared<PanelLog>();
    sharing::SharingWindowController::setPanelFactory(
        service, [service, log, canUpload](sharing::SharingWindowController& owner) {
          auto panel = std::make_unique<FakeServicePanel>(service, log, canUpload);
          panel->setDelegate(&owner);
          return panel;
        });
    return log;
  }

  std::vector<std::string> notices;
};

} // namespace sharingtest
