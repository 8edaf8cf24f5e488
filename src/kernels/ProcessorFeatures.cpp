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

} // namespace processor_features
