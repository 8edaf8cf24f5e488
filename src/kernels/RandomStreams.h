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
long lumi_random_claimed(uint64_t block, uint64_t index);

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
