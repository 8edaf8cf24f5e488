/*
 * Checks the two random sequences behind lumi_random and lumi_rand: they repeat after a reseed,
 * stay apart from each other, and give the same values whether drawn one by one, claimed in blocks
 * or, for lumi_random, drawn from several threads. The streams keep their state between tests, so
 * each test seeds before it draws.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "kernels/RandomStreams.h"

namespace {

std::vector<long> drawRandom(int count) {
  std::vector<long> values;
  for (int i = 0; i < count; ++i)
    values.push_back(lumi_random());
  return values;
}

TEST(RandomStreams, ReseedRepeatsBothSequencesInRange) {
  reseedRandomStreamsForTesting(42);
  const std::vector<long> first = drawRandom(200);
  std::vector<int> firstRand;
  for (int i = 0; i < 200; ++i)
    firstRand.push_back(lumi_rand());

  reseedRandomStreamsForTesting(42);
  EXPECT_EQ(drawRandom(200), first);
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(lumi_rand(), firstRand[i]);

  for (long v : first) {
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 0x7FFFFFFFL);
  }
  for (int v : firstRand) {
    EXPECT_GE(v, 0);
    EXPECT_LE(v, RAND_MAX);
  }
  // More than 190 different values in 200 draws rules out a stuck or short sequence and still
  // allows a few chance repeats.
  EXPECT_GT(std::set<long>(first.begin(), first.end()).size(), 190u);

  reseedRandomStreamsForTesting(43);
  EXPECT_NE(drawRandom(200), first);
}

TEST(RandomStreams, ClaimedDrawsAreTheSequenceAndTheStreamMovesPastThem) {
  reseedRandomStreamsForTesting(21);
  const std::vector<long> expected = drawRandom(1001);
  reseedRandomStreamsForTesting(21);
  // The claim moves the stream on by 1000 at once; each draw is then worked out from the block and
  // an index.
  const uint64_t block = lumi_random_claim(1000);
  for (uint64_t i = 1000; i-- > 0;) // in reverse: any order gives the same draws
    ASSERT_EQ(lumi_random_claimed(block, i), expected[i]) << i;
  EXPECT_EQ(lumi_random(), expected[1000]);
}

TEST(RandomStreams, ClaimedRandDrawsAreTheRandSequence) {
  reseedRandomStreamsForTesting(22);
  std::vector<int> expected;
  for (int i = 0; i < 301; ++i)
    expected.push_back(lumi_rand());
  reseedRandomStreamsForTesting(22);
  const uint64_t block = lumi_rand_claim(300);
  for (uint64_t i = 300; i-- > 0;)
    ASSERT_EQ(lumi_rand_claimed(block, i), expected[i]) << i;
  EXPECT_EQ(lumi_rand(), expected[300]);
}

TEST(RandomStreams, StreamsAreIndependent) {
  reseedRandomStreamsForTesting(7);
  const std::vector<long> alone = drawRandom(50);
  reseedRandomStreamsForTesting(7);
  std::vector<long> interleaved;
  for (int i = 0; i < 50; ++i) {
    lumi_rand();
    interleaved.push_back(lumi_random());
  }
  EXPECT_EQ(interleaved, alone);

  lumi_srandom(5);
  const long a = lumi_random();
  // Seeding one stream must not alter what a seed gives in the other.
  lumi_srand(99);
  lumi_srandom(5);
  EXPECT_EQ(lumi_random(), a);
}

TEST(RandomStreams, ConcurrentDrawsNeverRepeatAValue) {
  reseedRandomStreamsForTesting(1);
  constexpr int kThreads = 4, kDraws = 5000;
  std::vector<std::vector<long>> drawn(kThreads);
  {
    // Each thread writes its own vector, and jthread joins at the closing brace, so all draws are
    // in before they are merged.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&drawn, t] { drawn[t] = drawRandom(kDraws); });
  }
  std::vector<long> all;
  for (const auto& d : drawn)
    all.insert(all.end(), d.begin(), d.end());
  reseedRandomStreamsForTesting(1);
  std::vector<long> sequential = drawRandom(kThreads * kDraws);
  // Which thread got which draw varies from run to run, so only the sorted values can be compared.
  std::sort(all.begin(), all.end());
  std::sort(sequential.begin(), sequential.end());
  // Every draw claims its own position in the sequence: together the threads saw
  // exactly the sequential draws.
  EXPECT_EQ(all, sequential);
}

} // namespace
