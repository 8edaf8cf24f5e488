#pragma once

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace kit {

// Permutes the elements in place: each position in turn swaps with a uniformly chosen one
// at or after it.
template <typename T> void shuffle(std::vector<T>& items) {
  static thread_local std::mt19937 random{std::random_device{}()};
  const size_t n = items.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    std::uniform_int_distribution<size_t> pick(0, n - i - 1);
    std::swap(items[i], items[i + pick(random)]);
  }
}

} // namespace kit
