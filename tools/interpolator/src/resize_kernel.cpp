/*
 * Resizes a plane from tables made once in the constructor, which hold two input positions and
 * their weights for each output column and row. Bilinear runs blend along the columns first, into
 * row buffers of the output's width, then blend two such rows into each output row; nearest runs
 * just copy the first position. A run changes nothing in the object and keeps its buffers local,
 * so several threads can fill separate bands of rows of the same plane.
 */
#include "resize_kernel.h"

#include <algorithm>
#include <cmath>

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

// Starting at begin lets the vector versions hand over the columns left after their last full
// vector.
void blend_columns_plain(const float* __restrict row, const int* __restrict first, const int* __restrict second,
                         const float* __restrict weight, const float* __restrict weight2, float* __restrict out,
                         int begin, int width) {
  for (int x = begin; x < width; ++x) out[x] = row[first[x]] * weight[x] + row[second[x]] * weight2[x];
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// May be called only on a processor with AVX-512F. A width of 35 takes two vectors of 16 and
// leaves 3 columns to the plain loop.
__attribute__((target("avx512f"))) void blend_columns_avx512(const float* row, const int* first, const int* second,
                                                             const float* weight, const float* weight2, float* out,
                                                             int width) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    // The indices count floats, hence the scale of 4 bytes. A gather checks no bounds, so the
    // tables must keep each index inside the row.
    const __m512 left = _mm512_i32gather_ps(_mm512_loadu_si512(first + x), row, 4);
    const __m512 right = _mm512_i32gather_ps(_mm512_loadu_si512(second + x), row, 4);
    _mm512_storeu_ps(out + x, _mm512_add_ps(_mm512_mul_ps(left, _mm512_loadu_ps(weight + x)),
                                            _mm512_mul_ps(right, _mm512_loadu_ps(weight2 + x))));
  }
  blend_columns_plain(row, first, second, weight, weight2, out, x, width);
}

__attribute__((target("avx2"))) void blend_columns_avx2(const float* row, const int* first, const int* second,
                                                        const float* weight, const float* weight2, float* out,
                                                        int width) {
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    // The AVX2 gather takes the base pointer before the indices, the reverse of the AVX-512 one.
    const __m256 left = _mm256_i32gather_ps(row, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + x)), 4);
    const __m256 right = _mm256_i32gather_ps(row, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + x)), 4);
    _mm256_storeu_ps(out + x, _mm256_add_ps(_mm256_mul_ps(left, _mm256_loadu_ps(weight + x)),
                                            _mm256_mul_ps(right, _mm256_loadu_ps(weight2 + x))));
  }
  blend_columns_plain(row, first, second, weight, weight2, out, x, width);
}

#endif

// out[x] = row[first[x]] * weight[x] + row[second[x]] * weight2[x], gathering where the processor can.
void blend_columns(const float* row, const int* first, const int* second, const float* weight, const float* weight2,
                   float* out, int width) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  switch (vector_level()) {
    case VectorLevel::avx512:
      return blend_columns_avx512(row, first, second, weight, weight2, out, width);
    case VectorLevel::avx2:
      return blend_columns_avx2(row, first, second, weight, weight2, out, width);
    case VectorLevel::plain:
      break;
  }
#endif
  blend_columns_plain(row, first, second, weight, weight2, out, 0, width);
}

KESTROVA_VECTOR_CLONES
void blend_rows(const float* __restrict top, const float* __restrict bottom, float top_weight, float bottom_weight,
                float* __restrict out, int width) {
  for (int x = 0; x < width; ++x) out[x] = top[x] * top_weight + bottom[x] * bottom_weight;
}

KESTROVA_VECTOR_CLONES
void pick_columns(const float* __restrict row, const int* __restrict first, float* __restrict out, int width) {
  for (int x = 0; x < width; ++x) out[x] = row[first[x]];
}

}  // namespace

// Maps each output position to two neighbouring inputs. From 4 to 8 without aligned corners the
// scale is 0.5: output 1 lands at 0.25 and takes 0.75 of input 0 and 0.25 of input 1.
PlaneResize::Taps PlaneResize::bilinear_taps(int input, int output, bool align_corners) {
  Taps taps;
  // Aligned corners map the first and last outputs onto the first and last inputs; a single output
  // gets scale 0, which avoids dividing by zero.
  const double scale = align_corners ? (output > 1 ? static_cast<double>(input - 1) / (output - 1) : 0.0)
                                     : static_cast<double>(input) / output;
  for (int d = 0; d < output; ++d) {
    float f = align_corners ? static_cast<float>(d * scale) : static_cast<float>((d + 0.5) * scale - 0.5);
    // Rounding down, not towards zero, turns -0.25 into -1, so the clamp below catches positions
    // before the first input; truncation would leave a negative weight.
    int s = static_cast<int>(std::floor(f));
    f -= static_cast<float>(s);
    if (s < 0) {
      s = 0;
      f = 0.0f;
    }
    // At the far edge the pair steps back by one and puts all the weight on its second input. From
    // 4 to 8, output 7 lands at 3.25 and becomes inputs 2 and 3 with weights 0 and 1. With a
    // single input both positions are 0.
    if (s >= input - 1) {
      s = std::max(0, input - 2);
      f = input > 1 ? 1.0f : 0.0f;
    }
    taps.first.push_back(s);
    taps.second.push_back(std::min(s + 1, input - 1));
    taps.weight.push_back(1.0f - f);
    taps.weight2.push_back(f);
  }
  return taps;
}

PlaneResize::Taps PlaneResize::nearest_taps(int input, int output) {
  Taps taps;
  const float scale = static_cast<float>(input) / static_cast<float>(output);
  for (int d = 0; d < output; ++d) {
    // Truncation picks the input: from 5 to 3 the outputs read 0, 1 and 3. The minimum keeps float
    // rounding from stepping past the last input.
    const int s = std::min(static_cast<int>(static_cast<float>(d) * scale), input - 1);
    taps.first.push_back(s);
    taps.second.push_back(s);
    taps.weight.push_back(1.0f);
    taps.weight2.push_back(0.0f);
  }
  return taps;
}

PlaneResize::PlaneResize(ResizeMode mode, int input_height, int input_width, int output_height, int output_width,
                         bool align_corners)
    : mode_(mode), input_width_(input_width), output_height_(output_height), output_width_(output_width) {
  if (mode == ResizeMode::bilinear) {
    columns_ = bilinear_taps(input_width, output_width, align_corners);
    rows_ = bilinear_taps(input_height, output_height, align_corners);
  } else {
    columns_ = nearest_taps(input_width, output_width);
    rows_ = nearest_taps(input_height, output_height);
  }
}

// Both pointers are to the start of their planes, not of the band; rows outside the range from
// first_row up to end_row are left untouched.
void PlaneResize::run(const float* input, float* output, int first_row, int end_row) const {
  if (mode_ == ResizeMode::nearest) {
    for (int y = first_row; y < end_row; ++y) {
      const float* row = input + static_cast<size_t>(rows_.first[y]) * input_width_;
      pick_columns(row, columns_.first.data(), output + static_cast<size_t>(y) * output_width_, output_width_);
    }
    return;
  }
  // Two blended input rows, kept while consecutive output rows read the same ones.
  std::vector<float> top(output_width_), bottom(output_width_);
  // No input row is numbered -1, so the first output row fills both buffers.
  int top_row = -1, bottom_row = -1;
  auto blend = [&](int input_row, std::vector<float>& into) {
    blend_columns(input + static_cast<size_t>(input_row) * input_width_, columns_.first.data(), columns_.second.data(),
                  columns_.weight.data(), columns_.weight2.data(), into.data(), output_width_);
  };
  for (int y = first_row; y < end_row; ++y) {
    const int wanted_top = rows_.first[y], wanted_bottom = rows_.second[y];
    // Moving down by one input row makes the old bottom the new top. Going from rows 0 and 1 to
    // rows 1 and 2, the swap leaves row 1 on top and only row 2 is blended anew; swapping vectors
    // exchanges their storage without copying values.
    if (wanted_top == bottom_row && wanted_top != top_row) {
      std::swap(top, bottom);
      std::swap(top_row, bottom_row);
    }
    if (top_row != wanted_top) {
      blend(wanted_top, top);
      top_row = wanted_top;
    }
    if (bottom_row != wanted_bottom) {
      blend(wanted_bottom, bottom);
      bottom_row = wanted_bottom;
    }
    blend_rows(top.data(), bottom.data(), rows_.weight[y], rows_.weight2[y],
               output + static_cast<size_t>(y) * output_width_, output_width_);
  }
}

}  // namespace kestrova::interpolator
