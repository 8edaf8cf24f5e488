#pragma once

#include "platform/graphics/Image.h"
#include "platform/imageio/ImageDestination.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// A window benchmark runs the editor offscreen with user folders of its own inside `home`, so
// it neither reads nor changes the user's settings. `keepsGivenCache` leaves a cache folder
// named by the caller's environment (where the undo history's swap file goes) in place.
inline void usePrivateFolders(const QTemporaryDir& home, bool keepsGivenCache = false) {
  const QByteArray root = home.path().toUtf8();
  setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
  setenv("XDG_CACHE_HOME", (root + "/cache").constData(), keepsGivenCache ? 0 : 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("LUMI_RESOURCE_DIR", LUMI_RESOURCE_DIR, 0);
}

// A JPEG photo of width × height at `path`: colour ramps with a fine grain, as a camera's
// pictures have.
inline void writeGrainyPhoto(const std::string& path, int width, int height) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
      const int grain = int(noise >> 28) - 8;
      p[0] = uint8_t(std::clamp(x * 255 / width + grain, 0, 255));
      p[1] = uint8_t(std::clamp(y * 255 / height + grain, 0, 255));
      p[2] = uint8_t(std::clamp((x + y) * 255 / (width + height) - grain, 0, 255));
      p[3] = 255;
    }
  auto destination = imageio::ImageDestination::createWithPath(path, "public.jpeg");
  destination->addImage(graphics::Image::create(width, height, graphics::PixelLayout::RGBX8,
                                                size_t(width) * 4, std::move(pixels)),
                        {});
  destination->finalize();
}
