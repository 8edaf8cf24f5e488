#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The three colour channels of recently read source rows as floats, kept per thread for
// one render pass. Looks whose rows read rows a few above and below convert each source
// row once per run of consecutive rows instead of once for every row that reads it. A pass
// id is never reused, so nothing converted in one pass is read in another (the source may
// have changed in between).
class ChannelRowCache {
public:
  using Convert = void (*)(const uint8_t* row, int width, size_t bytesPerPixel,
                           float* const out[3]);

  // A fresh id for a pass; never 0.
  static uint64_t newPassId();

  // The channels of source row `index` (its pixels at `row`), converted by `convert` unless
  // this thread already holds them for `passId`. Valid until this thread asks for a row
  // eight or more rows away, or for another pass.
  static const std::array<float*, 3>& channelsOf(uint64_t passId, int32_t index, const uint8_t* row,
                                                 int width, size_t bytesPerPixel, Convert convert);

private:
  static constexpr int32_t kSlots = 8;

  struct Slot {
    int32_t index = -1;
    std::array<float*, 3> channels{};
  };

  void startPass(uint64_t passId, int width);

  uint64_t m_passId = 0;
  int m_width = 0;
  std::vector<float> m_storage;
  std::array<Slot, kSlots> m_slots;
};
