#include "int8/convolution_epilogue.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

#include "int8/clipped_values.h"
#include "int8/subtractive_dither.h"

namespace kestrova::upscaler {
namespace {

constexpr int kWideOutputs = 64;  // the outputs of the written-out loop

// Keeps the levels of a run of pixels that fall outside 0..255 (of row y, from column first).
struct ClippedRecorder {
  ClippedValues* values = nullptr;  // null: they are clamped and forgotten
  int y = 0;
  int first = 0;

  template <typename Level>
  void record(int pixel, const Level* levels, int outputs) const {
    for (int o = 0; o < outputs; ++o) {
      const double level = static_cast<double>(levels[o]);
      // NaN, and levels too far out to be a value (the conversion's overflow), stay clamped.
      if (!(level < 0 || level > 255) || !(std::fabs(level) < kLargestLevel)) continue;
      const int whole = static_cast<int>(level);
      values->add(y, {first + pixel, o, whole - std::clamp(whole, 0, 255)});
    }
  }
  // The lanes of `outside` of 16 levels of `pixel`, the first of them channel `first_channel`.
  __attribute__((target("avx512f"))) void record_lanes(int pixel, int first_channel, __m512i levels,
                                                       __mmask16 outside) const {
    alignas(64) std::int32_t lanes[16];
    _mm512_store_si512(lanes, levels);
    for (unsigned bits = outside; bits != 0; bits &= bits - 1) {
      const int lane = __builtin_ctz(bits);
      const std::int32_t level = lanes[lane];
      if (level == std::numeric_limits<std::int32_t>::min()) continue;  // NaN, or a conversion's overflow
      values->add(y, {first + pixel, first_channel + lane, level - std::clamp(level, 0, 255)});
    }
  }
  static constexpr double kLargestLevel = 1 << 24;
};

// The loops the compiler vectorizes over a run of pixels' channels, compiled for AVX-512, AVX2 and
// the baseline and chosen at load time. Pixel p's bias and offsets are those of cell
// (first_cell + p) % 4 of the tables (`cells` of them: 4 for a run away from the edges, 1 for a
// single pixel). std::fma keeps the multiply-add fused on every one of them, as the matrix-unit
// kernel's is; nearbyint rounds to the nearest, ties to even, as its conversion does.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) void requantize_run(
    const std::int32_t* __restrict sums, const float* __restrict scales, const float* __restrict bias,
    const float* __restrict slopes, const float* __restrict offsets, int first_cell, int cells, int count, int outputs,
    float* __restrict levels, std::uint8_t* __restrict out) {
  for (int p = 0; p < count; ++p) {
    const size_t cell = static_cast<size_t>((first_cell + p) % cells) * outputs;
    const size_t offset_cell = static_cast<size_t>((first_cell + p) % kDitherPeriod) * outputs;
    const std::int32_t* pixel = sums + static_cast<size_t>(p) * outputs;
    float* pixel_levels = levels + static_cast<size_t>(p) * outputs;
    std::uint8_t* target = out + static_cast<size_t>(p) * outputs;
#pragma omp simd
    for (int o = 0; o < outputs; ++o) {
      float v = std::fma(static_cast<float>(pixel[o]), scales[o], bias[cell + o]);
      v = v < 0.0f ? v * slopes[o] : v;
      const float level = std::nearbyint(v + offsets[offset_cell + o]);
      pixel_levels[o] = level;
      float stored = level > 0.0f ? level : 0.0f;  // NaN goes to 0 too
      stored = stored < 255.0f ? stored : 255.0f;
      target[o] = static_cast<std::uint8_t>(static_cast<int>(stored));
    }
  }
}

// The last convolution's form, with neither slopes nor offsets; the column's cell matters here for
// the bias alone.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) void real_run(
    const std::int32_t* __restrict sums, const float* __restrict scales, const float* __restrict bias, int first_cell,
    int cells, int count, int outputs, float* __restrict out) {
  for (int p = 0; p < count; ++p) {
    const size_t cell = static_cast<size_t>((first_cell + p) % cells) * outputs;
    const std::int32_t* pixel = sums + static_cast<size_t>(p) * outputs;
    float* target = out + static_cast<size_t>(p) * outputs;
#pragma omp simd
    for (int o = 0; o < outputs; ++o) target[o] = std::fma(static_cast<float>(pixel[o]), scales[o], bias[cell + o]);
  }
}

// sums[o] += weights[o] * excess for o below `outputs`.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) void add_weighted(
    const std::int8_t* __restrict weights, int excess, int outputs, std::int32_t* __restrict sums) {
#pragma omp simd
  for (int o = 0; o < outputs; ++o) sums[o] += static_cast<std::int32_t>(weights[o]) * excess;
}

// GCC 12's AVX-512 headers make -Wuninitialized warn inside their own conversion intrinsics (GCC
// bug 105593, fixed in later releases); silenced for these two functions until the compiler moves on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// The same for 64 outputs and the clipped channels [first, end) of one pixel, in AVX-512
// registers: channel c's weights for the tap are at tap + c * channel_stride.
__attribute__((target("avx512f,avx512bw"))) void add_pixel_64(const ClippedValue* first, const ClippedValue* end,
                                                              const std::int8_t* tap, size_t channel_stride,
                                                              std::int32_t* sums) {
  __m512i total[4];
#pragma GCC unroll 4
  for (int b = 0; b < 4; ++b) total[b] = _mm512_loadu_si512(sums + 16 * b);
  for (const ClippedValue* value = first; value != end; ++value) {
    const __m512i factor = _mm512_set1_epi32(value->excess);
    const std::int8_t* weights = tap + static_cast<size_t>(value->channel) * channel_stride;
#pragma GCC unroll 4
    for (int b = 0; b < 4; ++b) {
      const __m512i w = _mm512_cvtepi8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 16 * b)));
      total[b] = _mm512_add_epi32(total[b], _mm512_mullo_epi32(w, factor));
    }
  }
#pragma GCC unroll 4
  for (int b = 0; b < 4; ++b) _mm512_storeu_si512(sums + 16 * b, total[b]);
}

// The same arithmetic as requantize_run for a run of pixels away from the edges with 64 outputs,
// written out for AVX-512: four vectors of 16 outputs per pixel, packed into one 64-byte store.
// Pixel m's bias and offsets are cell (first_cell + m) % 4 of the row's tables. With the compiler's
// vectorization of the loop above instead, the int8 runner takes about a tenth longer (the fused
// kernels' sums being in the core's cache, the epilogue's own instructions count).
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))) void requantize_pixels(
    const std::int32_t* sums, const float* scales, const float* slopes, const float* bias, const float* offsets,
    int first_cell, int count, std::uint8_t* out, const ClippedRecorder& clipped) {
  __m512 scale[4], slope[4];
#pragma GCC unroll 4
  for (int b = 0; b < 4; ++b) {
    scale[b] = _mm512_loadu_ps(scales + 16 * b);
    slope[b] = _mm512_loadu_ps(slopes + 16 * b);
  }
  // The byte packs interleave 128-bit lanes; this puts the 64 outputs back in order.
  const __m512i order = _mm512_set_epi32(15, 11, 7, 3, 14, 10, 6, 2, 13, 9, 5, 1, 12, 8, 4, 0);
  for (int m = 0; m < count; ++m) {
    const int cell = (first_cell + m) % kDitherPeriod;
    const float* pixel_bias = bias + cell * 64;
    const float* pixel_offsets = offsets + cell * 64;
    __m512i levels[4];
#pragma GCC unroll 4
    for (int b = 0; b < 4; ++b) {
      __m512 v = _mm512_cvtepi32_ps(_mm512_loadu_si512(sums + m * 64 + 16 * b));
      v = _mm512_fmadd_ps(v, scale[b], _mm512_loadu_ps(pixel_bias + 16 * b));
      const __mmask16 negative = _mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_LT_OQ);
      v = _mm512_mask_mul_ps(v, negative, v, slope[b]);
      v = _mm512_add_ps(v, _mm512_loadu_ps(pixel_offsets + 16 * b));
      levels[b] = _mm512_cvtps_epi32(v);
    }
    // Levels outside 0..255 (negative ones too, as unsigned) are rare: kept where that is asked.
    if (clipped.values) {
      const __m512i top = _mm512_set1_epi32(255);
#pragma GCC unroll 4
      for (int b = 0; b < 4; ++b) {
        const __mmask16 outside = _mm512_cmpgt_epu32_mask(levels[b], top);
        if (outside) clipped.record_lanes(m, 16 * b, levels[b], outside);
      }
    }
    const __m512i words = _mm512_packus_epi32(levels[0], levels[1]);
    const __m512i more_words = _mm512_packus_epi32(levels[2], levels[3]);
    const __m512i bytes = _mm512_permutexvar_epi32(order, _mm512_packus_epi16(words, more_words));
    _mm512_storeu_si512(out + m * 64, bytes);
  }
}
#pragma GCC diagnostic pop

}  // namespace

ConvolutionEpilogue::ConvolutionEpilogue(const QuantizedConvolution& layer, const Requantization* requantization,
                                         int height, int width)
    : requantizes_(requantization != nullptr),
      height_(height),
      width_(width),
      outputs_(layer.output_channels),
      pad_(layer.kernel_size / 2),
      first_interior_(std::min(pad_, width)),
      end_interior_(std::max(first_interior_, width - pad_)),
      wide_interior_(outputs_ == kWideOutputs && __builtin_cpu_supports("avx512f") &&
                     __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
                     __builtin_cpu_supports("avx512vl")) {
  const int taps = layer.kernel_size * layer.kernel_size;
  weights_by_input_.resize(layer.weights.size());
  for (int o = 0; o < outputs_; ++o)
    for (int c = 0; c < layer.input_channels; ++c)
      for (int t = 0; t < taps; ++t)
        weights_by_input_[(static_cast<size_t>(c) * taps + t) * outputs_ + o] =
            layer.weights[(static_cast<size_t>(o) * layer.input_channels + c) * taps + t];
  const float out_scale = requantization ? 1.0f / requantization->next.scale : 1.0f;
  for (int o = 0; o < outputs_; ++o) {
    scales_.push_back(layer.weight_scales[o] * layer.input.scale * out_scale);
    slopes_.push_back(requantization ? requantization->slopes[o] : 1.0f);
  }
  if (requantization) {
    offsets_.resize(static_cast<size_t>(kDitherCells) * outputs_);
    for (size_t i = 0; i < offsets_.size(); ++i)
      offsets_[i] = static_cast<float>(requantization->next.zero_point) + requantization->dither[i];
  }
  // Rows with the same taps inside the picture and the same place in the pattern share a table.
  std::map<std::tuple<int, int, int>, int> kinds;
  for (int y = 0; y < height; ++y) {
    const int first_tap = std::max(0, pad_ - y);
    const int end_tap = std::min(layer.kernel_size, height + pad_ - y);
    const auto key = std::make_tuple(first_tap, end_tap, dither_cell(y));
    auto found = kinds.find(key);
    if (found == kinds.end()) {
      found = kinds.emplace(key, static_cast<int>(kinds.size())).first;
      tables_.resize(tables_.size() + table_size());
      fill_table(tables_.data() + tables_.size() - table_size(), y, layer, layer.bias, out_scale);
    }
    row_kind_.push_back(found->second);
  }
}

size_t ConvolutionEpilogue::table_size() const {
  return static_cast<size_t>(kDitherPeriod + first_interior_ + (width_ - end_interior_)) * outputs_;
}

void ConvolutionEpilogue::fill_table(float* table, int y, const QuantizedConvolution& layer,
                                     const std::vector<float>& bias, float out_scale) const {
  const int size = layer.kernel_size;
  const int first_row = std::max(0, pad_ - y);
  const int end_row = std::min(size, height_ + pad_ - y);
  // The offsets' share for output column x (any column in the pattern's cell when `clip` is off).
  const auto fill = [&](float* target, int x, bool clip) {
    for (int o = 0; o < outputs_; ++o) {
      double sum = 0;
      if (!layer.input_offsets.empty()) {
        const size_t cell = static_cast<size_t>(dither_cell(y) * kDitherPeriod + dither_cell(x));
        for (int ky = first_row; ky < end_row; ++ky) {
          for (int kx = 0; kx < size; ++kx) {
            // A tap in the padding reads zero and adds nothing to the sum, so subtracting its
            // offset would shift the edge pixels. Rows outside the picture are already left out by
            // the bounds of ky.
            if (clip && (x + kx - pad_ < 0 || x + kx - pad_ >= width_)) continue;
            sum +=
                layer.input_offsets.taps[((static_cast<size_t>(ky) * size + kx) * kDitherCells + cell) * outputs_ + o];
          }
        }
      }
      // The same factor that scales_ applies to the sums, so the correction matches them.
      const double step = static_cast<double>(layer.weight_scales[o]) * layer.input.scale;
      target[o] = static_cast<float>((bias[o] - step * sum) * out_scale);
    }
  };
  // These four entries stand for interior columns, though columns 0 to 3 may themselves lie at the
  // edge; clipping is therefore off.
  for (int cell = 0; cell < kDitherPeriod; ++cell) fill(table + static_cast<size_t>(cell) * outputs_, cell, false);
  float* left = table + static_cast<size_t>(kDitherPeriod) * outputs_;
  for (int x = 0; x < first_interior_; ++x) fill(left + static_cast<size_t>(x) * outputs_, x, true);
  float* right = left + static_cast<size_t>(first_interior_) * outputs_;
  for (int x = end_interior_; x < width_; ++x) fill(right + static_cast<size_t>(x - end_interior_) * outputs_, x, true);
}

// Follows the layout that fill_table writes: four interior cells, the left edge, the right edge.
// For width 10 and kernel 3, column 9 is at 4 + 1 + 0 = 5, the last pixel of the table.
const float* ConvolutionEpilogue::bias(int y, int x) const {
  const float* rows = table(y);
  if (x >= first_interior_ && x < end_interior_) return rows + static_cast<size_t>(dither_cell(x)) * outputs_;
  const float* left = rows + static_cast<size_t>(kDitherPeriod) * outputs_;
  if (x < first_interior_) return left + static_cast<size_t>(x) * outputs_;
  return left + static_cast<size_t>(first_interior_ + x - end_interior_) * outputs_;
}

const float* ConvolutionEpilogue::offsets(int y) const {
  return offsets_.data() + static_cast<size_t>(dither_cell(y)) * kDitherPeriod * outputs_;
}

// The clamps let any part of a row be asked for. For width 10 and kernel 3, columns 0 to 9 give a
// run at 0, one of eight pixels from 1, and one at 9; a request for column 9 alone leaves the
// inner run empty and goes to the last loop.
template <typename Run>
void ConvolutionEpilogue::for_each_run(int y, int first, int count, const Run& run) const {
  // Edge pixels one at a time with their own bias, the columns between in one run.
  const int end = first + count;
  const int inner_first = std::clamp(first, first_interior_, end_interior_);
  const int inner_end = std::clamp(end, inner_first, end_interior_);
  for (int x = first; x < std::min(end, inner_first); ++x) run(x, 1, bias(y, x), 1);
  if (inner_first < inner_end) run(inner_first, inner_end - inner_first, interior_bias(y), kDitherPeriod);
  for (int x = std::max(first, inner_end); x < end; ++x) run(x, 1, bias(y, x), 1);
}

void ConvolutionEpilogue::finish_row(const std::int32_t* sums, int y, int first, int count, std::uint8_t* out,
                                     ClippedValues* clipped) const {
  if (clipped && first == 0) clipped->clear_row(y);
  const float* row_offsets = offsets(y);
  for_each_run(y, first, count, [&](int x, int pixels, const float* bias_cells, int cells) {
    const size_t at = static_cast<size_t>(x - first) * outputs_;
    const ClippedRecorder recorder{clipped, y, x};
    if (wide_interior_ && cells == kDitherPeriod) {
      requantize_pixels(sums + at, scales_.data(), slopes_.data(), bias_cells, row_offsets, dither_cell(x), pixels,
                        out + at, recorder);
      return;
    }
    thread_local std::vector<float> levels;
    levels.resize(static_cast<size_t>(pixels) * outputs_);
    requantize_run(sums + at, scales_.data(), bias_cells, slopes_.data(), row_offsets, dither_cell(x), cells, pixels,
                   outputs_, levels.data(), out + at);
    if (!clipped) return;
    for (int p = 0; p < pixels; ++p) recorder.record(p, levels.data() + static_cast<size_t>(p) * outputs_, outputs_);
  });
}

void ConvolutionEpilogue::add_clipped_values(const PaddedActivation& input, int y, int first, int count,
                                             std::int32_t* sums) const {
  if (!input.clipped) return;
  const int size = 2 * pad_ + 1;
  for (int ky = 0; ky < size; ++ky) {
    const int row = y + ky - pad_;
    if (row < 0 || row >= input.height) continue;
    // A row's values are kept in the order of their columns: those that reach these pixels, one
    // input pixel at a time.
    const std::vector<ClippedValue>& values = input.clipped->row(row);
    const ClippedValue* value = std::lower_bound(values.data(), values.data() + values.size(), first - pad_,
                                                 [](const ClippedValue& v, int x) { return v.x < x; });
    const ClippedValue* const last = values.data() + values.size();
    while (value != last && value->x < first + count + pad_) {
      const ClippedValue* end = value;
      while (end != last && end->x == value->x) ++end;
      // Input column value->x is tap kx of output column value->x - kx + pad.
      for (int kx = 0; kx < size; ++kx) {
        const int x = value->x - kx + pad_;
        if (x < first || x >= first + count) continue;
        const std::int8_t* tap = weights_by_input_.data() + (static_cast<size_t>(ky) * size + kx) * outputs_;
        const size_t channel_stride = static_cast<size_t>(size) * size * outputs_;
        std::int32_t* target = sums + static_cast<size_t>(x - first) * outputs_;
        if (wide_interior_) {
          add_pixel_64(value, end, tap, channel_stride, target);
        } else {
          for (const ClippedValue* v = value; v != end; ++v)
            add_weighted(tap + static_cast<size_t>(v->channel) * channel_stride, v->excess, outputs_, target);
        }
      }
      value = end;
    }
  }
}

void ConvolutionEpilogue::finish_row(const std::int32_t* sums, int y, int first, int count, float* out) const {
  for_each_run(y, first, count, [&](int x, int pixels, const float* bias_cells, int cells) {
    const size_t at = static_cast<size_t>(x - first) * outputs_;
    real_run(sums + at, scales_.data(), bias_cells, dither_cell(x), cells, pixels, outputs_, out + at);
  });
}

}  // namespace kestrova::upscaler
