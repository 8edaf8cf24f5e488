// Overlays decoded once per process must hold the very pixels a fresh decode gives.

#include "effects/caches/DecodedOverlays.h"
#include "engine/ImageEditable.h"
#include "engine/ResourceNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// The shared copy must match a separate decode in size and pixels, and asking twice must return
// the same object.
TEST(DecodedOverlays, ServeOneDecodeWithTheFreshPixelsAndAnEmptyCopyWhenMissing) {
  for (const std::string& name :
       {std::string(ResourceNames::kLomoOverlay),
        std::string(ResourceNames::kLomoOverlay) + ResourceNames::kSmallSuffix,
        std::string(ResourceNames::kHorrorOverlay)}) {
    SCOPED_TRACE(name);
    const auto shared = DecodedOverlays::shared().named(name);
    const auto fresh = ImageEditable::setup_overlay_e(name);
    ASSERT_NE(shared, nullptr);
    // Two failed decodes would also agree with each other, so the fresh one must hold pixels.
    ASSERT_GT(fresh->width(), 0u);
    EXPECT_EQ(DecodedOverlays::shared().named(name), shared);
    ASSERT_EQ(shared->width(), fresh->width());
    ASSERT_EQ(shared->height(), fresh->height());
    EXPECT_EQ(std::memcmp(shared->data(), fresh->data(), fresh->width() * fresh->height() * 4), 0);
  }
  const auto missing = DecodedOverlays::shared().named("no such overlay");
  // A missing overlay comes back as an object without pixels, not as null, so callers detect it by
  // its zero width.
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->width(), 0u);
  EXPECT_EQ(missing->data(), nullptr);
}
