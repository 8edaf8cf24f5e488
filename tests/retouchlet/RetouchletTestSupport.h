#pragma once

#include "RetouchletHost.h"
#include "app/AppTestSupport.h"
#include "app/QuillframeViewController.h"
#include "engine/PostProcessesManager.h"
#include "platform/foundation/MainThread.h"
#include "platform/imageio/ImageSource.h"
#include "retouchlet/PhotoEditingViewController.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" PHContentEditingController* PHContentEditingControllerCreate();

namespace retouchlettest {

using retouchlethost::RetouchletHost;

// The camera's words the edited photo must keep.
inline foundation::Value photoMetadata() {
  foundation::Value properties = foundation::Dictionary{};
  properties["{TIFF}"]["Make"] = std::string("Quorvel Test Camera");
  properties["{TIFF}"]["Model"] = std::string("QT-1");
  properties["{Exif}"]["DateTimeOriginal"] = std::string("2024:05:06 07:08:09");
  properties["{Exif}"]["ExposureTime"] = 0.008;
  return properties;
}

inline std::string stringAt(const foundation::Value& properties, const std::string& group,
                            const std::string& key) {
  const foundation::Value* dictionary = properties.get(group);
  const foundation::Value* value = dictionary ? dictionary->get(key) : nullptr;
  const std::string* text = value ? value->asString() : nullptr;
  return text ? *text : "";
}

// Mean absolute difference of the colour channels of two pictures of one size (RGBX).
inline double meanDifference(const graphics::Image& a, const graphics::Image& b) {
  auto left = a.converted(graphics::PixelLayout::RGBX8);
  auto right = b.converted(graphics::PixelLayout::RGBX8);
  if (left->width() != right->width() || left->height() != right->height()) return 1e9;
  double sum = 0;
  for (int y = 0; y < left->height(); ++y)
    for (int x = 0; x < left->width(); ++x)
      for (int c = 0; c < 3; ++c)
        sum += std::abs(int(left->row(y)[x * 4 + c]) - int(right->row(y)[x * 4 + c]));
  return sum / (double(left->width()) * left->height() * 3);
}

// A photo library driving the extension built into this test, so the editor inside can be
// looked at as well.
class RetouchletFixture : public apptest::AppFixture {
protected:
  RetouchletFixture() {
    // The editor takes the sign-in callbacks' socket: a private one, not the user's.
    static testsupport::TempDir runtime;
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    std::string error;
    EXPECT_TRUE(host.loadCreator(&PHContentEditingControllerCreate, &error)) << error;
    host.setCancelConfirmation([this] {
      ++confirmations;
      return discardOnCancel;
    });
  }
  ~RetouchletFixture() override {
    // A finish still running ends before the photo's folder goes.
    runUntil([this] { return !host.isFinishing(); }, 30);
  }

  std::string writeCameraPhoto(int width = 240, int height = 160) {
    return apptest::writePhoto(dir, "photo.jpg", width, height, "public.jpeg", photoMetadata());
  }
  retouchlet::PhotoEditingViewController& extension() {
    return *dynamic_cast<retouchlet::PhotoEditingViewController*>(host.controller());
  }
  QuillframeViewController& editor() { return *extension().mainWindowController(); }
  static PostProcess* effect(const std::string& name) {
    return PostProcessesManager::sharedPostProcessesManager().postProcessWithName(name);
  }
  QuillframeViewController& beginEditing(const std::string& photo) {
    host.beginEditing(photo);
    EXPECT_TRUE(runUntil([&] { return editor().image() != nullptr; }));
    settle();
    return editor();
  }
  // Selects a look in the embedded editor, as a click in its browser does.
  void previewLook(const std::string& name) {
    editor().selectPostProcess(effect(name));
    EXPECT_TRUE(runUntil([&] { return editor().filterToolbarViewController() != nullptr; }));
    settle();
  }
  bool finish(double seconds = 30) {
    host.done();
    return runUntil([&] { return host.outcome().has_value(); }, seconds);
  }
  std::vector<std::string> filesInFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  RetouchletHost host;
  int confirmations = 0;
  bool discardOnCancel = true;
};

} // namespace retouchlettest
