/*
 * Checks how a mask mixes an effect's result with the source image, and how mask changes affect
 * cached images, thumbnails and undo. Grey masks are built in memory and set on the manager, then
 * a flat fill is rendered as a preview and its pixels are compared with the fill or the source.
 * The last test renders nothing and instead follows notifications and undo steps.
 */
#include "scheduler/SchedulerSupport.h"

#include "platform/coreimage/CIImage.h"
#include "platform/foundation/UndoManager.h"

#include <functional>

namespace scheduler_test {
namespace {

using coreimage::CIImageRef;

// A grey mask of w × h whose left `whiteColumns` columns are white, the rest black.
CIImageRef maskImage(int w, int h, int whiteColumns) {
  // A whiteColumns of 0 gives an all black mask, and one equal to w an all white mask.
  ImagePtr picture = harness::picture(w, h, [=](int x, int) {
    const uint8_t v = x < whiteColumns ? 255 : 0;
    return harness::Bytes{255, v, v, v};
  });
  return coreimage::CIImage::imageWithCGImage(picture->CGImage());
}

class MaskTest : public SchedulerTest {
protected:
  void SetUp() override {
    SchedulerTest::SetUp();
    manager->setOriginalImage(source);
    look.param_1()->setValue(200);
  }

  // Reads the newest delivery, so it can be called repeatedly while earlier ones pile up. The
  // render must have delivered something, because back() is undefined on an empty list.
  harness::Render previewOf(PostProcess& effect) {
    renderAndWait(effect, true);
    return harness::readImage(delegate.deliveries.back().result, {});
  }

  FillLook look;
};

TEST_F(MaskTest, WhiteShowsTheEffectBlackTheSourceAndTheFlagsTurnTheMaskOff) {
  const harness::Render original = harness::readImage(source, {});
  enum Shows { Effect, Source, Split };
  struct Case {
    const char* name;
    CIImageRef mask;
    bool hide;
    bool without;
    Shows shows;
  };
  // In the split case 40 of 80 columns are white. Scaled to the 40 pixel wide source, the edge
  // falls at x = 20, so columns 0 to 18 must show the effect and 21 to 39 the source.
  const Case cases[] = {
      {"white", maskImage(40, 30, 40), false, false, Effect},
      {"black", maskImage(40, 30, 0), false, false, Source},
      {"left half white, twice the size", maskImage(80, 60, 40), false, false, Split},
      {"black but hidden", maskImage(40, 30, 0), true, false, Effect},
      {"black but rendered without mask", maskImage(40, 30, 0), false, true, Effect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mask goes first because setting a new one shows the mask again; the other way round, the
    // hidden case would lose its flag. All three settings are written for each case, so nothing
    // carries over.
    manager->setMask(c.mask);
    manager->setHideMask(c.hide);
    manager->setGenerateWithoutMask(c.without);
    const harness::Render got = previewOf(look);
    ASSERT_EQ(got.width, 40);
    ASSERT_EQ(got.height, 30);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        if (c.shows == Split && (x == 19 || x == 20)) continue; // resampled edge
        const bool effect = c.shows == Effect || (c.shows == Split && x < 20);
        ASSERT_EQ(got.rgb(x, y), effect ? grey(200) : original.rgb(x, y)) << x << ", " << y;
      }
  }
}

TEST_F(MaskTest, AFrameRenderedItselfIsNotMasked) {
  TestFrame frame;
  // A black mask would leave only the source if it applied. The border must survive, with the
  // source's pixel inside it.
  manager->setMask(maskImage(40, 30, 0));
  const harness::Render framed = previewOf(frame);
  ASSERT_EQ(framed.width, 44);
  EXPECT_EQ(framed.rgb(0, 0), grey(50));
  EXPECT_EQ(framed.rgb(2, 2), harness::readImage(source, {}).rgb(0, 0));
}

TEST_F(MaskTest, ANewSourceDropsTheMaskedSourceCache) {
  manager->setMask(maskImage(40, 30, 0));
  previewOf(look);
  EXPECT_EQ(manager->maskCashedProperties().count("{40, 30}"), 1u);

  // The new source has the same 40 by 30 size, so a stale entry would still match the size key.
  // Under the black mask the render shows the source, which makes old pixels visible.
  ImagePtr other = harness::patch(40, 30, 10, 20, 30);
  manager->setOriginalImage(other);
  EXPECT_TRUE(manager->maskCashedProperties().empty());
  const harness::Render got = previewOf(look);
  EXPECT_EQ(got.rgb(7, 7), (std::array<uint8_t, 3>{10, 20, 30}));
}

TEST_F(MaskTest, MaskChangesAreUndoableAndRebuildThumbnails) {
  foundation::UndoManager undo;
  delegate.undo = &undo;
  manager->setDelegate(&delegate);
  manager->setUndoManager(&undo);
  int stackChanges = 0;
  int hideChanges = 0;
  auto& center = foundation::NotificationCenter::defaultCenter();
  auto stackToken = center.addObserver(PostProcessesManager::kUndoManagerStackChangedNotification,
                                       nullptr, [&](const auto&) { ++stackChanges; });
  auto hideToken = center.addObserver(PostProcessesManager::kHideMaskDidChangeNotification, nullptr,
                                      [&](const auto&) { ++hideChanges; });
  PostProcess* entry = manager->nonFrameProcesses().front();
  // Plants a thumbnail, so that finding null later proves the mask changes dropped it.
  entry->setPreviewImage(harness::patch(2, 2, 1, 1, 1));

  const CIImageRef first = maskImage(40, 30, 10);
  const CIImageRef second = maskImage(40, 30, 20);
  // Grouping is done by hand so that each step is one undo, rather than all changes of one event
  // loop pass merging.
  undo.setGroupsByEvent(false);
  auto step = [&](const std::function<void()>& change) {
    undo.beginUndoGrouping();
    change();
    undo.endUndoGrouping();
  };
  step([&] { manager->setMask(first); });
  step([&] { manager->setHideMask(true); });
  EXPECT_EQ(hideChanges, 1);
  step([&] { manager->setMask(second); }); // shows the mask again
  EXPECT_FALSE(manager->hideMask());
  EXPECT_EQ(hideChanges, 2);
  // Replacing the mask keeps the previous one as the recent mask.
  EXPECT_EQ(manager->recentMask(), first);
  EXPECT_EQ(entry->previewImage(), nullptr);

  const int changes = stackChanges;
  manager->setMask(second); // the same mask: nothing
  EXPECT_EQ(stackChanges, changes);

  // One undo takes back the whole third step: the first mask returns together with its hidden
  // state. The next undo takes back the hiding itself.
  undo.undo();
  EXPECT_EQ(manager->mask(), first);
  EXPECT_TRUE(manager->hideMask());
  undo.undo();
  EXPECT_FALSE(manager->hideMask());
  // The undo manager is local to this test, so the longer-lived manager must let go of it before
  // it is destroyed.
  manager->setUndoManager(nullptr);
}

} // namespace
} // namespace scheduler_test
