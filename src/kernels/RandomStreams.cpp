/*
 * Keeps two separate counters, one for lumi_random and one for lumi_rand. A draw steps its counter
 * atomically and mixes the new value; a claim steps it by a whole block, whose draws are later
 * computed from the block's start without touching the counter.
 */
#include "kernels/RandomStreams.h"

#include <atomic>
#include <cstdlib>

namespace {

using random_streams::kGoldenGamma;
using random_streams::mix64;

constexpr uint64_t kRandomSalt = 0x52616E646F6D2121ull;
constexpr uint64_t kRandSalt = 0x72616E6428292121ull;
constexpr unsigned kDefaultSeed = 1;

// A splitmix64 sequence: every draw claims its own counter value with one atomic
// add, so concurrent callers never block or share a value.
class Stream {
public:
  explicit Stream(uint64_t salt) : salt_(salt) { seed(kDefaultSeed); }

  // mix64 maps different inputs to different outputs, so one seed with two salts gives two
  // different starting counters.
  void seed(uint64_t seed) { counter_.store(mix64(seed ^ salt_), std::memory_order_relaxed); }

  uint64_t next() {
    const uint64_t position = counter_.fetch_add(kGoldenGamma, std::memory_order_relaxed);
    // fetch_add returns the counter before the step, so the step is added again; this matches
    // index 0 of a claimed block.
    return mix64(position + kGoldenGamma);
  }

  // Moves past `count` draws at once; returns the counter before them.
  uint64_t claim(uint64_t count) {
    // The product wraps modulo 2^64, just as `count` single steps would.
    return counter_.fetch_add(kGoldenGamma * count, std::memory_order_relaxed);
  }

private:
  uint64_t salt_;
  std::atomic<uint64_t> counter_{0};
};

Stream& randomStream() {
  static Stream stream(kRandomSalt);
  return stream;
}

Stream& randStream() {
  static Stream stream(kRandSalt);
  return stream;
}

} // namespace

long lumi_random() {
  return static_cast<long>(randomStream().next() >> 33);
}

uint64_t lumi_random_claim(uint64_t count) {
  return randomStream().claim(count);
}

namespace {

int randFromBits(uint64_t bits) {
  static_assert(RAND_MAX > 0);
  // Leaves 31 bits, then reduces them; adding 1 in 64 bits keeps RAND_MAX + 1 from overflowing
  // int.
  return static_cast<int>((bits >> 33) % (static_cast<uint64_t>(RAND_MAX) + 1));
}

} // namespace

int lumi_rand() {
  return randFromBits(randStream().next());
}

uint64_t lumi_rand_claim(uint64_t count) {
  return randStream().claim(count);
}

int lumi_rand_claimed(uint64_t block, uint64_t index) {
  return randFromBits(mix64(block + kGoldenGamma * (index + 1)));
}

void lumi_srandom(unsigned seed) {
  randomStream().seed(seed);
}

void lumi_srand(unsigned seed) {
  randStream().seed(seed);
}

void reseedRandomStreamsForTesting(uint64_t seed) {
  randomStream().seed(seed);
  randStream().seed(seed);
}
