#pragma once
// The widest vector instructions this processor runs, for the kernels written with intrinsics:
// AVX-512 (sixteen floats), AVX2 (eight) or neither (one at a time).

namespace kestrova::interpolator {

enum class VectorLevel { plain, avx2, avx512 };

VectorLevel vector_level();

}  // namespace kestrova::interpolator
