#pragma once

// Whether the looks with an eight-lane AVX2 row loop take it: on processors that have AVX2
// unless processor_features::setLevelCap keeps the loops below it (tests do, to check the
// four-lane loops the others take).
namespace avx2_lanes {

bool enabled();

} // namespace avx2_lanes
