#pragma once

// What the processor offers beyond the build's baseline, asked once per process.
namespace processor_features {

// AVX-512 with byte and word lanes and the 128/256-bit forms (avx512f, avx512bw, avx512vl):
// what the sixteen-pixel row loops are built for.
bool hasAvx512BwVl();

} // namespace processor_features
