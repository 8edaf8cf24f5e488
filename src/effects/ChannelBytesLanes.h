#pragma once

#include <array>
#include <cstdint>

// The wide row loops of ChannelBytes over adjacent four-byte pixels. Each stores what the
// table loop stores (byte 0 kept, black where it is 0) for the first pixels of a run and
// answers how many it did; the caller does the rest pixel by pixel.
namespace channel_bytes_lanes {

// Every pixel's word XOR `mask` (byte 0 of the mask clear). Eight pixels at a time; only
// where avx2_lanes::enabled().
int32_t flipWords(const uint8_t* source, uint8_t* target, int32_t count, uint32_t mask);

// Bytes 1, 2 and 3 of every pixel through tables 0, 1 and 2. The whole run; only where the
// processor has AVX-512 byte permutes (processor_features::hasAvx512Vbmi()).
int32_t lookUpWords(const uint8_t* source, uint8_t* target, int32_t count,
                    const std::array<std::array<uint8_t, 256>, 3>& tables);

} // namespace channel_bytes_lanes
