#include "scheduler/SchedulerSupport.h"

#include "engine/DetachedRender.h"
#include "engine/OwnPixelRowRender.h"

#include <thread>

namespace scheduler_test {
namespace {

std::vector<uint8_t> bytesOf(const ImagePtr& image) {
  harness::Render render;
  render.ended = true;
  return harness::readImage(image, render).bytes;
}

// Two photos through the same look on two threads at once, as the batch renders files:
// each gets the bytes it gets alone, whatever the other render does meanwhile.
TEST_F(SchedulerTest, TwoPhotosThroughTheSameLookAtOnceGiveTheirLoneBytes) {
  const ImagePtr photos[] = {harness::grainyPhoto(173, 121), harness::ramp(96, 140)};
  for (const char* name : {"Sepia", "Blur", "Pencil Paint"}) {
    SCOPED_TRACE(name);
    PostProcess* look = manager->postProcessWithName(name);
    ASSERT_NE(look, nullptr);
    const DetachedRender render(*look);
    const std::vector<uint8_t> alone[] = {bytesOf(render.render(photos[0])),
                                          bytesOf(render.render(photos[1]))};
    ASSERT_FALSE(alone[0].empty() || alone[1].empty());
    for (int round = 0; round < 3; ++round) {
      std::vector<uint8_t> together[2];
      {
        std::jthread first([&] { together[0] = bytesOf(render.render(photos[0])); });
        std::jthread second([&] { together[1] = bytesOf(render.render(photos[1])); });
      }
      EXPECT_TRUE(together[0] == alone[0]) << "round " << round;
      EXPECT_TRUE(together[1] == alone[1]) << "round " << round;
    }
  }
  MainThread::processPending();
}

// The one-shot renderer renders a look that reads only its own pixel row by row, in place,
// each row as an encoder thread takes it: in whatever order the rows come, the photo gets
// the bytes of a whole full-size run.
TEST_F(SchedulerTest, ALookThatReadsOnlyItsOwnPixelRendersRowByRowToTheBytesOfAWholeRun) {
  const ImagePtr photo = harness::grainyPhoto(173, 121);
  harness::Render rows = harness::readImage(photo, {});
  for (const char* name : {"Sepia", "Invert Image"}) {
    SCOPED_TRACE(name);
    PostProcess* look = manager->postProcessWithName(name);
    ASSERT_NE(look, nullptr);
    const std::vector<uint8_t> whole = bytesOf(DetachedRender(*look).render(photo));
    rows = harness::readImage(photo, {});
    auto render = OwnPixelRowRender::begin(*look, rows.bytes.data(), rows.width, rows.height);
    ASSERT_TRUE(render);
    {
      std::jthread evenRowsUp([&] {
        for (int y = (rows.height - 1) / 2 * 2; y >= 0; y -= 2)
          render->renderRow(y);
      });
      std::jthread oddRowsDown([&] {
        for (int y = 1; y < rows.height; y += 2)
          render->renderRow(y);
      });
    }
    render.reset();
    EXPECT_TRUE(rows.bytes == whole);
  }
  // A look that reads its neighbours cannot render so.
  PostProcess* blur = manager->postProcessWithName("Blur");
  EXPECT_FALSE(OwnPixelRowRender::begin(*blur, rows.bytes.data(), rows.width, rows.height));
  MainThread::processPending();
}

} // namespace
} // namespace scheduler_test
