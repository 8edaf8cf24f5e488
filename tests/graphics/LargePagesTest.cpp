/*
 * Exercises the allocation helpers for large pages: plain and zeroed buffers, the advice call, and
 * a vector allocator. Contents are checked by writing patterns, freeing and allocating again, so
 * that recycled memory would betray itself. Whether the kernel would really use large pages is
 * read from Linux's /sys and /proc files, and that test is skipped where the system cannot tell.
 */
#include "platform/graphics/LargePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace graphics;

namespace {

// The sizes in the tests are chosen around this 2 MiB unit, and rounding addresses with a mask
// relies on it being a power of two.
constexpr size_t kLargePage = size_t(2) << 20;

bool largePagesAvailable() {
  std::ifstream settings("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string line;
  // The kernel puts brackets around the mode in force, as in "always [madvise] never". A file that
  // cannot be read counts as unavailable.
  return std::getline(settings, line) && line.find("[never]") == std::string::npos;
}

// The "THPeligible" line of the mapping that holds `address` in /proc/self/smaps, or -1.
int largePageEligibility(const void* address) {
  const auto target = reinterpret_cast<uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream head(line);
    // A mapping starts with a line of the form start-end in hexadecimal, and the property lines
    // that follow belong to it until the next such line.
    if (head >> std::hex >> start >> dash >> end && dash == '-') {
      inside = start <= target && target < end;
      continue;
    }
    // The label with its colon is 12 characters long, so the number is parsed from there.
    if (inside && line.rfind("THPeligible:", 0) == 0) return std::stoi(line.substr(12));
  }
  return -1;
}

} // namespace

TEST(LargePagesTest, BuffersOfEverySizeHoldTheirBytesAndCallocStartsAtZero) {
  for (size_t bytes : {size_t(0), size_t(1), size_t(4095), kLargePage - 1, kLargePage + 5,
                       size_t(7) * kLargePage + 123}) {
    SCOPED_TRACE(bytes);
    // A freed, scribbled buffer of the same size first, so a reused block would show.
    void* scribbled = mallocLargePages(bytes);
    // Holds for a size of 0 too, where standard malloc may return null.
    ASSERT_NE(scribbled, nullptr);
    std::memset(scribbled, 0xA5, bytes);
    // Buffers from these helpers are released with plain std::free, so they must come from a
    // compatible allocator.
    std::free(scribbled);

    auto* zeros = static_cast<uint8_t*>(callocLargePages(bytes));
    ASSERT_NE(zeros, nullptr);
    size_t nonZero = 0;
    for (size_t i = 0; i < bytes; ++i)
      nonZero += zeros[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    std::memset(zeros, 0x5A, bytes);
    // Without this guard a size of 0 would index before the buffer.
    if (bytes > 0) {
      EXPECT_EQ(zeros[bytes - 1], 0x5A);
    }
    std::free(zeros);
  }
}

TEST(LargePagesTest, AdviceLeavesSmallUnalignedAndMissingMemoryAlone) {
  // A null pointer must be tolerated even with a size large enough for advice.
  adviseLargePages(nullptr, size_t(64) << 20);
  uint8_t onStack[256] = {};
  adviseLargePages(onStack + 1, sizeof onStack - 1);
  EXPECT_EQ(onStack[0], 0);
  auto* block = static_cast<uint8_t*>(std::malloc(size_t(5) * kLargePage));
  ASSERT_NE(block, nullptr);
  // The start is 3 bytes off, so the advice has to cope with an unaligned range. The write and
  // read afterwards show that the block is still usable to its last byte.
  adviseLargePages(block + 3, size_t(5) * kLargePage - 3);
  std::memset(block, 7, size_t(5) * kLargePage);
  EXPECT_EQ(block[size_t(5) * kLargePage - 1], 7);
  std::free(block);
}

TEST(LargePagesTest, PictureSizedBuffersAreEligibleForLargePages) {
  if (!largePagesAvailable()) GTEST_SKIP() << "large pages are switched off on this system";
  const size_t bytes = size_t(16) * kLargePage;
  auto* buffer = static_cast<uint8_t*>(mallocLargePages(bytes));
  ASSERT_NE(buffer, nullptr);
  const auto start = reinterpret_cast<uintptr_t>(buffer);
  // Rounds the address up to the next 2 MiB boundary: a start at 2 MiB + 16 gives 4 MiB. The
  // buffer is 32 MiB long, so the result still lies inside it.
  const auto* interior =
      reinterpret_cast<const uint8_t*>((start + kLargePage - 1) & ~(kLargePage - 1));
  // Has to run before the buffer is freed, since the mapping may vanish with it.
  const int eligible = largePageEligibility(interior);
  std::free(buffer);
  if (eligible < 0) GTEST_SKIP() << "this kernel does not report large-page eligibility";
  EXPECT_EQ(eligible, 1);
}

TEST(LargePagesTest, SampleVectorsStartAtZeroEvenWhereTheirMemoryWasWrittenBefore) {
  using Samples = std::vector<uint8_t, LargePageAllocator<uint8_t>>;
  for (size_t count : {size_t(3), size_t(3) * kLargePage + 17}) {
    SCOPED_TRACE(count);
    Samples samples;
    samples.resize(count);
    std::memset(samples.data(), 0xC3, count);
    // Grown and then cut and grown again: every sample that reappears is zero.
    samples.resize(2 * count);
    EXPECT_EQ(samples[count - 1], 0xC3);
    EXPECT_EQ(samples[2 * count - 1], 0);
    // Clearing first matters: resize() then has to create every sample anew, possibly in memory
    // that still holds the old pattern.
    samples.clear();
    samples.shrink_to_fit();
    samples.resize(count);
    size_t nonZero = 0;
    for (uint8_t s : samples)
      nonZero += s != 0;
    EXPECT_EQ(nonZero, 0u);
  }
}
