#include "effects/caches/CanvasBufferPool.h"

#include <gtest/gtest.h>

namespace {

constexpr size_t kLarge = CanvasBufferPool::kMinBytes * 2;

TEST(CanvasBufferPool, HandsTheBufferLetGoToTheNextCanvasThatFitsIt) {
  CanvasBufferPool pool;
  uint8_t* first = pool.take(kLarge);
  ASSERT_NE(first, nullptr);
  pool.giveBack(first, kLarge);
  uint8_t* again = pool.take(kLarge - kLarge / 8); // a little smaller still fits
  EXPECT_EQ(again, first);
  pool.giveBack(again, kLarge);
  uint8_t* small = pool.take(kLarge / 2); // would waste half: a new one, the held one freed
  EXPECT_NE(small, nullptr);
  pool.giveBack(small, kLarge / 2);
  uint8_t* larger = pool.take(kLarge * 2);
  ASSERT_NE(larger, nullptr);
  pool.giveBack(larger, kLarge * 2);
  pool.drop();
}

TEST(CanvasBufferPool, SmallBuffersPassTheHeldOneBy) {
  CanvasBufferPool pool;
  uint8_t* large = pool.take(kLarge);
  ASSERT_NE(large, nullptr);
  pool.giveBack(large, kLarge);
  uint8_t* tiny = pool.take(1024); // a thumbnail's canvas between two large ones
  ASSERT_NE(tiny, nullptr);
  pool.giveBack(tiny, 1024);
  EXPECT_EQ(pool.take(kLarge), large);
  pool.giveBack(large, kLarge);
  pool.drop();
}

} // namespace
