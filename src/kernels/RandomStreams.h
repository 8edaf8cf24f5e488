#pragma once

#include <cstdint>

// The two pseudo-random sequences kernels and effects draw from, with the call shape
// of the C library's random() and rand(). They are our own so that nothing else in
// the process (Qt, libraries, the UI) moves them, and lock-free so that a draw from a
// worker thread never blocks. Both start from a fixed seed when the process starts:
// a fresh process always yields the same sequences.

// 0 .. 2^31 - 1, like random().
long lumi_random();
// Claims the next `count` draws of lumi_random at once, for work that takes its draws in a
// fixed order but computes in another (or on several threads): draw `index` of the block
// is lumi_random_claimed(block, index), exactly what the index-th of `count` calls of
// lumi_random in a row would have returned.
uint64_t lumi_random_claim(uint64_t count);
inline long lumi_random_claimed(uint64_t block, uint64_t index);

// 0 .. RAND_MAX, like rand().
int lumi_rand();
// lumi_random_claim and lumi_random_claimed for the draws of lumi_rand.
uint64_t lumi_rand_claim(uint64_t count);
int lumi_rand_claimed(uint64_t block, uint64_t index);

void lumi_srandom(unsigned seed);
void lumi_srand(unsigned seed);

// Restarts both sequences from seed (each from its own derivation of it, so the two
// stay independent); after this a single consumer sees a repeatable sequence.
void reseedRandomStreamsForTesting(uint64_t seed);

// ---- the sequences' arithmetic, inline so that claimed draws cost no call -----------------

namespace random_streams {

// Each draw advances a splitmix64 counter by this step and mixes the new counter.
constexpr uint64_t kGoldenGamma = 0x9E3779B97F4A7C15ull;

inline uint64_t mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

} // namespace random_streams

inline long lumi_random_claimed(uint64_t block, uint64_t index) {
  using namespace random_streams;
  return static_cast<long>(mix64(block + kGoldenGamma * (index + 1)) >> 33);
}
