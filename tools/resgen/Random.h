#pragma once

#include <cmath>
#include <cstdint>

// A small seeded generator (SplitMix64): the same seed gives the same numbers on every
// build and machine, which keeps the generated art byte-for-byte reproducible.
class Random {
public:
  explicit Random(uint64_t seed) : state_(seed) {}

  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1).
  double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
  double range(double low, double high) { return low + (high - low) * uniform(); }
  // Uniform integer in [0, count).
  int below(int count) { return count <= 0 ? 0 : int(next() % uint64_t(count)); }

private:
  uint64_t state_;
};

// Stateless integer hash, for values tied to a lattice point rather than drawn in order.
inline uint32_t hash32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

inline uint32_t hash32(int x, int y, uint32_t seed) {
  return hash32(uint32_t(x) * 0x9E3779B1u ^ hash32(uint32_t(y) + seed * 0x85EBCA77u));
}

// A repeatable value in [0, 1] for a lattice point.
inline double hash01(int x, int y, uint32_t seed) {
  return double(hash32(x, y, seed)) / 4294967295.0;
}
