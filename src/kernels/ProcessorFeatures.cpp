#include "kernels/ProcessorFeatures.h"

namespace processor_features {

bool hasAvx512BwVl() {
#if defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl");
  return has;
#else
  return false;
#endif
}

bool hasAvx512BwVlDq() {
#if defined(__x86_64__)
  static const bool has = hasAvx512BwVl() && __builtin_cpu_supports("avx512dq");
  return has;
#else
  return false;
#endif
}

bool hasAvx512Vbmi() {
#if defined(__x86_64__)
  static const bool has = hasAvx512BwVl() && __builtin_cpu_supports("avx512vbmi");
  return has;
#else
  return false;
#endif
}

} // namespace processor_features
