#pragma once

#include "sharing/PresetsShareViewController.h"

#include "engine/CustomPreset.h"
#include "platform/appkit/View.h"
#include "platform/services/VAZozuvadAzazi.h"

#include <memory>
#include <string>

namespace sharingtest {

// The "Share Preset" panel inside a window-sized view, showing `code` as if its upload had
// just ended (no upload runs).
struct PresetCodeOnScreen {
  explicit PresetCodeOnScreen(const std::string& code) : host(appkit::Rect(0, 0, 900, 900)) {
    services::VAZozuvadAzazi::setNetworkReachabilityOverride(false);
    panel = std::make_unique<PresetsShareViewController>(
        std::make_shared<CustomPreset>(foundation::Array{}, "Warm"));
    host.addSubview(panel->view());
    services::VAZozuvadAzazi::setNetworkReachabilityOverride(true);
    panel->qvCurlHandleUploadSucceededWithCRC32(code);
  }

  appkit::View host;
  std::unique_ptr<PresetsShareViewController> panel;
};

} // namespace sharingtest
