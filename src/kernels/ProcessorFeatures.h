#pragma once

// What the processor offers beyond the build's baseline, asked once per process.
namespace processor_features {

// AVX-512 with byte and word lanes and the 128/256-bit forms (avx512f, avx512bw, avx512vl):
// what the sixteen-pixel row loops are built for.
bool hasAvx512BwVl();
// The above with the doubleword and quadword instructions (avx512dq) too.
bool hasAvx512BwVlDq();
// The above with byte permutes across a whole register (avx512vbmi).
bool hasAvx512Vbmi();

} // namespace processor_features
