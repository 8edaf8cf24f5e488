#include "platform/imageio/PagesAhead.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr size_t kMegabyte = size_t(1) << 20;

// How many megabytes of `bytes` at `memory` are mapped, counted page by page.
size_t mappedMegabytes(uint8_t* memory, size_t bytes) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident(bytes / page);
  mincore(memory, bytes, resident.data());
  size_t pages = 0;
  for (unsigned char r : resident)
    pages += r & 1;
  return pages * page / kMegabyte;
}

// The pages a few megabytes ahead of the decoded rows are mapped before the decoder gets
// there, and no further: rows given back behind the decoder stay given back.
TEST(PagesAheadTest, MapsOnlyAWindowAheadOfTheDecodedRows) {
  constexpr size_t kRowBytes = kMegabyte / 4;
  constexpr int kRows = 256; // 64 MB
  const size_t bytes = kRows * kRowBytes;
  auto* memory = static_cast<uint8_t*>(
      mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(memory, MAP_FAILED);
  imageio::RowArrival arrival(kRows);
  {
    const imageio::PagesAhead pages(memory, kRowBytes, arrival);
    // Once it waits for the decoder it has mapped all it may.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (arrival.waiting() == 0 && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::yield();
    EXPECT_EQ(arrival.waiting(), 1);
    const size_t ahead = mappedMegabytes(memory, bytes);
    EXPECT_GE(ahead, 16u);
    EXPECT_LE(ahead, 24u) << "the window is 16 MB and pages go 4 MB at a time";
    // The decoder takes half the picture at once and has mapped it itself.
    arrival.arrived(kRows / 2);
  }
  EXPECT_LE(mappedMegabytes(memory, bytes), 24u + 32u);
  munmap(memory, bytes);
}

// Its thread ends with the decode that failed: the mapping's end waits for nothing more.
TEST(PagesAheadTest, AFailedDecodeEndsTheMapping) {
  constexpr size_t kRowBytes = kMegabyte;
  constexpr int kRows = 64;
  std::vector<uint8_t> memory(kRows * kRowBytes);
  imageio::RowArrival arrival(kRows);
  {
    const imageio::PagesAhead pages(memory.data(), kRowBytes, arrival);
    arrival.failed();
  }
  EXPECT_EQ(arrival.waiting(), 0);
}

} // namespace
