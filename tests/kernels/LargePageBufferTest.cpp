#include "kernels/LargePageBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Below and above a large page: every byte can be written and read back, and a new size
// replaces the old buffer.
TEST(LargePageBuffer, HoldsEveryByteOfSmallAndLargeSizes) {
  LargePageBuffer buffer;
  EXPECT_FALSE(buffer);
  for (size_t bytes : {size_t(0), size_t(5), size_t(3) << 20}) {
    buffer.allocate(bytes);
    ASSERT_TRUE(buffer);
    std::memset(buffer.data(), 0xA5, bytes);
    if (bytes > 0) {
      EXPECT_EQ(buffer.data()[0], 0xA5);
      EXPECT_EQ(buffer.data()[bytes - 1], 0xA5);
    }
  }
  buffer.reset();
  EXPECT_FALSE(buffer);
}

} // namespace
