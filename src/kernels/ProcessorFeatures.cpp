#include "kernels/ProcessorFeatures.h"

namespace processor_features {

#if defined(__x86_64__)

bool hasAvx512BwVl() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl");
  return has;
}

bool hasAvx512BwVlDq() {
  static const bool has = hasAvx512BwVl() && __builtin_cpu_supports("avx512dq");
  return has;
}

bool hasAvx512Vbmi() {
  static const bool has = hasAvx512BwVl() && __builtin_cpu_supports("avx512vbmi");
  return has;
}

#else

bool hasAvx512BwVl() {
  return false;
}
bool hasAvx512BwVlDq() {
  return false;
}
bool hasAvx512Vbmi() {
  return false;
}

#endif

} // namespace processor_features
