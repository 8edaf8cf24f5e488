#pragma once

// Whether the looks with an eight-lane AVX2 row loop take it: wherever processor_features
// offers AVX2 (tests cap it to check the four-lane loops the others take).
namespace avx2_lanes {

bool enabled();

} // namespace avx2_lanes
