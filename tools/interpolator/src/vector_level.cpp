/*
 * Picks the vector level once, on the first call, and keeps it for later calls; other compilers
 * and processors get plain.
 */
#include "vector_level.h"

namespace kestrova::interpolator {

VectorLevel vector_level() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const VectorLevel level = [] {
    __builtin_cpu_init();
    // Widest first, since AVX-512 processors also report AVX2.
    if (__builtin_cpu_supports("avx512f")) return VectorLevel::avx512;
    if (__builtin_cpu_supports("avx2")) return VectorLevel::avx2;
    return VectorLevel::plain;
  }();
  return level;
#else
  return VectorLevel::plain;
#endif
}

}  // namespace kestrova::interpolator
