/*
 * Builds each output pixel by sampling the picture at the pixel's own position plus its flow
 * vector, blending the four nearest picture pixels. warp splits the rows into bands, and warp_rows
 * sends each band to the widest form the processor supports. The AVX-512 and AVX2 forms handle
 * whole blocks of a row and leave the remaining columns to warp_pixel, which also does all the
 * work of the plain form. A change to the sampling or blending therefore has to be made in
 * warp_pixel and both vector forms alike.
 */
#include "warp_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "parallel_rows.h"
#include "vector_level.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// GCC 12's AVX-512 intrinsics set up their undefined operands in a way its own -Wmaybe-uninitialized
// reports at every use (GCC bug 105593, fixed in GCC 13); drop this once the project builds with 13.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace kestrova::interpolator {
namespace {

// One output pixel, in the order of operations every vector form below keeps too.
inline void warp_pixel(const WarpPlanes& p, int x, int y, size_t at) {
  // Limiting the position before it becomes an integer keeps the conversion defined for huge or
  // infinite flow. The range still reaches past each edge, where both neighbours clamp to the
  // border pixel. An undefined flow value ends at -2 and so takes the first column or row.
  const float low = -2.0f, high_x = static_cast<float>(p.width) + 1.0f, high_y = static_cast<float>(p.height) + 1.0f;
  // std::max(low, v) gives the low bound for an undefined v, as the vector forms' max(v, low) does.
  const float sample_x = std::min(high_x, std::max(low, static_cast<float>(x) + p.flow_x[at]));
  const float sample_y = std::min(high_y, std::max(low, static_cast<float>(y) + p.flow_y[at]));
  // For x = 10 and a flow of 2.25 the sample is 12.25: columns 12 and 13, weighted 0.75 and 0.25.
  const int fx = static_cast<int>(std::floor(sample_x)), fy = static_cast<int>(std::floor(sample_y));
  // x1 comes from fx + 1, not x0 + 1. At -0.5, fx is -1 and both columns become 0, whereas x0 + 1
  // would bring in column 1 with a negative weight.
  const int x0 = std::clamp(fx, 0, p.width - 1), x1 = std::clamp(fx + 1, 0, p.width - 1);
  const int y0 = std::clamp(fy, 0, p.height - 1), y1 = std::clamp(fy + 1, 0, p.height - 1);
  // Measured from the clamped column, so outside the picture the weight leaves 0 to 1: at -1.5 the
  // weights are 2.5 and -1.5. Both fall on the same border pixel and add up to 1, so its value is
  // kept apart from rounding.
  const float a = sample_x - static_cast<float>(x0), b = sample_y - static_cast<float>(y0);
  const size_t top = static_cast<size_t>(y0) * p.width, bottom = static_cast<size_t>(y1) * p.width;
  for (int c = 0; c < p.channels; ++c) {
    // Planes are packed, row after row with no padding. The output must not overlap the picture,
    // because a pixel may read places that other pixels have already written.
    const float* picture = p.picture[c];
    const float upper = picture[top + x0] * (1.0f - a) + picture[top + x1] * a;
    const float lower = picture[bottom + x0] * (1.0f - a) + picture[bottom + x1] * a;
    p.output[c][at] = upper * (1.0f - b) + lower * b;
  }
}

// Writes only rows of its own band but may read picture rows anywhere, so bands do not depend on
// each other.
void warp_rows_plain(const WarpPlanes& p, int first_row, int end_row) {
  for (int y = first_row; y < end_row; ++y) {
    for (int x = 0; x < p.width; ++x) warp_pixel(p, x, y, static_cast<size_t>(y) * p.width + x);
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// Sixteen pixels at a time, the picture's values gathered.
__attribute__((target("avx512f"))) void warp_rows_avx512(const WarpPlanes& p, int first_row, int end_row) {
  // The target attribute compiles this function for AVX-512 whatever the build flags, so it may
  // run only after vector_level has reported that level. It keeps to the foundation instructions,
  // the one feature checked there.
  const __m512 low = _mm512_set1_ps(-2.0f), one = _mm512_set1_ps(1.0f);
  const __m512 high_x = _mm512_set1_ps(static_cast<float>(p.width) + 1.0f);
  const __m512 high_y = _mm512_set1_ps(static_cast<float>(p.height) + 1.0f);
  const __m512i zero = _mm512_setzero_si512(), unit = _mm512_set1_epi32(1);
  const __m512i last_x = _mm512_set1_epi32(p.width - 1), last_y = _mm512_set1_epi32(p.height - 1);
  const __m512i width = _mm512_set1_epi32(p.width);
  const __m512 lanes = _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (int y = first_row; y < end_row; ++y) {
    const size_t row = static_cast<size_t>(y) * p.width;
    const __m512 ys = _mm512_set1_ps(static_cast<float>(y));
    int x = 0;
    // Only full blocks are loaded and stored, so nothing is touched past the row's end: at width
    // 40, blocks start at 0 and 16 and warp_pixel does columns 32 to 39.
    for (; x + 16 <= p.width; x += 16) {
      const __m512 xs = _mm512_add_ps(_mm512_set1_ps(static_cast<float>(x)), lanes);
      // The operand order matters: the maximum returns its second operand when the first is
      // undefined, which turns such a flow value into the low bound.
      const __m512 sample_x =
          _mm512_min_ps(_mm512_max_ps(_mm512_add_ps(xs, _mm512_loadu_ps(p.flow_x + row + x)), low), high_x);
      const __m512 sample_y =
          _mm512_min_ps(_mm512_max_ps(_mm512_add_ps(ys, _mm512_loadu_ps(p.flow_y + row + x)), low), high_y);
      // Rounding down must precede the conversion, which truncates toward zero: -0.5 would become
      // 0 instead of -1 and bring column 1 into the blend at the left edge.
      const __m512i fx = _mm512_cvttps_epi32(_mm512_roundscale_ps(sample_x, _MM_FROUND_TO_NEG_INF));
      const __m512i fy = _mm512_cvttps_epi32(_mm512_roundscale_ps(sample_y, _MM_FROUND_TO_NEG_INF));
      // Lane by lane the same clamping as in warp_pixel, with the right and lower neighbours again
      // taken from the unclamped position.
      const __m512i x0 = _mm512_min_epi32(_mm512_max_epi32(fx, zero), last_x);
      const __m512i x1 = _mm512_min_epi32(_mm512_max_epi32(_mm512_add_epi32(fx, unit), zero), last_x);
      const __m512i y0 = _mm512_min_epi32(_mm512_max_epi32(fy, zero), last_y);
      const __m512i y1 = _mm512_min_epi32(_mm512_max_epi32(_mm512_add_epi32(fy, unit), zero), last_y);
      const __m512 a = _mm512_sub_ps(sample_x, _mm512_cvtepi32_ps(x0));
      const __m512 b = _mm512_sub_ps(sample_y, _mm512_cvtepi32_ps(y0));
      const __m512 not_a = _mm512_sub_ps(one, a), not_b = _mm512_sub_ps(one, b);
      // Pixel indexes are 32-bit here, so height times width must stay below 2^31; a plane of
      // 16384 by 16384 needs 2^28.
      const __m512i top = _mm512_mullo_epi32(y0, width), bottom = _mm512_mullo_epi32(y1, width);
      const __m512i top_left = _mm512_add_epi32(top, x0), top_right = _mm512_add_epi32(top, x1);
      const __m512i bottom_left = _mm512_add_epi32(bottom, x0), bottom_right = _mm512_add_epi32(bottom, x1);
      for (int c = 0; c < p.channels; ++c) {
        const float* picture = p.picture[c];
        // The indexes count floats, so the gathers scale them by 4 bytes. Positions and weights
        // are shared by all channels and computed once per block.
        const __m512 upper = _mm512_add_ps(_mm512_mul_ps(_mm512_i32gather_ps(top_left, picture, 4), not_a),
                                           _mm512_mul_ps(_mm512_i32gather_ps(top_right, picture, 4), a));
        const __m512 lower = _mm512_add_ps(_mm512_mul_ps(_mm512_i32gather_ps(bottom_left, picture, 4), not_a),
                                           _mm512_mul_ps(_mm512_i32gather_ps(bottom_right, picture, 4), a));
        _mm512_storeu_ps(p.output[c] + row + x, _mm512_add_ps(_mm512_mul_ps(upper, not_b), _mm512_mul_ps(lower, b)));
      }
    }
    for (; x < p.width; ++x) warp_pixel(p, x, y, row + x);
  }
}

// Eight pixels at a time.
__attribute__((target("avx2"))) void warp_rows_avx2(const WarpPlanes& p, int first_row, int end_row) {
  // Follows the AVX-512 form step by step with half the lanes, and needs vector_level to have
  // reported AVX2 in the same way.
  const __m256 low = _mm256_set1_ps(-2.0f), one = _mm256_set1_ps(1.0f);
  const __m256 high_x = _mm256_set1_ps(static_cast<float>(p.width) + 1.0f);
  const __m256 high_y = _mm256_set1_ps(static_cast<float>(p.height) + 1.0f);
  const __m256i zero = _mm256_setzero_si256(), unit = _mm256_set1_epi32(1);
  const __m256i last_x = _mm256_set1_epi32(p.width - 1), last_y = _mm256_set1_epi32(p.height - 1);
  const __m256i width = _mm256_set1_epi32(p.width);
  const __m256 lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  for (int y = first_row; y < end_row; ++y) {
    const size_t row = static_cast<size_t>(y) * p.width;
    const __m256 ys = _mm256_set1_ps(static_cast<float>(y));
    int x = 0;
    // At width 20, blocks start at 0 and 8, and warp_pixel finishes columns 16 to 19.
    for (; x + 8 <= p.width; x += 8) {
      const __m256 xs = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(x)), lanes);
      const __m256 sample_x =
          _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(xs, _mm256_loadu_ps(p.flow_x + row + x)), low), high_x);
      const __m256 sample_y =
          _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(ys, _mm256_loadu_ps(p.flow_y + row + x)), low), high_y);
      // Rounded down before converting for the same reason as above, so positions left of or above
      // the picture get a negative index before clamping.
      const __m256i fx = _mm256_cvttps_epi32(_mm256_floor_ps(sample_x));
      const __m256i fy = _mm256_cvttps_epi32(_mm256_floor_ps(sample_y));
      const __m256i x0 = _mm256_min_epi32(_mm256_max_epi32(fx, zero), last_x);
      const __m256i x1 = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(fx, unit), zero), last_x);
      const __m256i y0 = _mm256_min_epi32(_mm256_max_epi32(fy, zero), last_y);
      const __m256i y1 = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(fy, unit), zero), last_y);
      const __m256 a = _mm256_sub_ps(sample_x, _mm256_cvtepi32_ps(x0));
      const __m256 b = _mm256_sub_ps(sample_y, _mm256_cvtepi32_ps(y0));
      const __m256 not_a = _mm256_sub_ps(one, a), not_b = _mm256_sub_ps(one, b);
      const __m256i top = _mm256_mullo_epi32(y0, width), bottom = _mm256_mullo_epi32(y1, width);
      const __m256i top_left = _mm256_add_epi32(top, x0), top_right = _mm256_add_epi32(top, x1);
      const __m256i bottom_left = _mm256_add_epi32(bottom, x0), bottom_right = _mm256_add_epi32(bottom, x1);
      for (int c = 0; c < p.channels; ++c) {
        const float* picture = p.picture[c];
        // The 256-bit gather takes the base pointer first and the indexes second, the reverse of
        // the 512-bit one.
        const __m256 upper = _mm256_add_ps(_mm256_mul_ps(_mm256_i32gather_ps(picture, top_left, 4), not_a),
                                           _mm256_mul_ps(_mm256_i32gather_ps(picture, top_right, 4), a));
        const __m256 lower = _mm256_add_ps(_mm256_mul_ps(_mm256_i32gather_ps(picture, bottom_left, 4), not_a),
                                           _mm256_mul_ps(_mm256_i32gather_ps(picture, bottom_right, 4), a));
        _mm256_storeu_ps(p.output[c] + row + x, _mm256_add_ps(_mm256_mul_ps(upper, not_b), _mm256_mul_ps(lower, b)));
      }
    }
    for (; x < p.width; ++x) warp_pixel(p, x, y, row + x);
  }
}

#endif

}  // namespace

void warp_rows(const WarpPlanes& planes, int first_row, int end_row) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // This choice is what keeps the vector forms off processors lacking their instructions. The
  // plain case breaks out to the call at the end, which is also the only path in builds without
  // the vector forms.
  switch (vector_level()) {
    case VectorLevel::avx512:
      return warp_rows_avx512(planes, first_row, end_row);
    case VectorLevel::avx2:
      return warp_rows_avx2(planes, first_row, end_row);
    case VectorLevel::plain:
      break;
  }
#endif
  warp_rows_plain(planes, first_row, end_row);
}

// Runs the scalar loop whatever the processor supports, so its result can be compared with that of
// warp_rows.
void warp_rows_without_vectors(const WarpPlanes& planes, int first_row, int end_row) {
  warp_rows_plain(planes, first_row, end_row);
}

// Rows can be divided at any point because each output pixel depends only on its own flow vector
// and the picture. The cast comes first so that the product of channels, height and width is
// formed in size_t, not int.
void warp(const WarpPlanes& planes) {
  for_each_band(1, planes.height, static_cast<size_t>(planes.channels) * planes.height * planes.width,
                [&](int, int first, int end) { warp_rows(planes, first, end); });
}

}  // namespace kestrova::interpolator
