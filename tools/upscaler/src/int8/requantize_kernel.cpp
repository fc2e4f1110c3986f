#include "int8/requantize_kernel.h"

#include <algorithm>
#include <vector>

#include "int8/subtractive_dither.h"

namespace kestrova::upscaler {
namespace {

// The loop the compiler vectorizes: both multipliers are loaded unconditionally and blended, and
// the clamp to 0..255 happens on integers (float comparisons would have to honour NaNs). With the
// channel count known at compile time the multipliers stay in registers across pixels. `offsets`
// (the dither offsets) and `corrections` (taken from the values first: the previous offsets' share
// of them, or zeros) are tables of one picture row, for each column % 4; the loop covers `columns`
// pixels from column `first_column`.
template <int fixed_channels>
__attribute__((always_inline)) inline void prelu_quantize_loop(
    const float* __restrict input, std::uint8_t* __restrict output, int first_column, int columns, int any_channels,
    const float* __restrict positive, const float* __restrict negative, float zero_point,
    const float* __restrict offsets, const float* __restrict corrections) {
  const int channels = fixed_channels > 0 ? fixed_channels : any_channels;
  for (int p = 0; p < columns; ++p) {
    const float* x = input + static_cast<size_t>(p) * channels;
    const size_t cell = static_cast<size_t>((first_column + p) % kDitherPeriod) * channels;
    const float* offset = offsets + cell;
    const float* correction = corrections + cell;
    std::uint8_t* q = output + static_cast<size_t>(p) * channels;
#pragma omp simd
    for (int c = 0; c < channels; ++c) {
      const float value = x[c] - correction[c];
      // Truncating rounds down here: what is negative clamps to 0 anyway.
      int level = static_cast<int>(value * (value >= 0.0f ? positive[c] : negative[c]) + (zero_point + offset[c]));
      level = level < 0 ? 0 : level;
      level = level > 255 ? 255 : level;
      q[c] = static_cast<std::uint8_t>(level);
    }
  }
}

// Compiled for AVX-512, AVX2 and the baseline, chosen at load time: the int8 path runs on
// processors of all three kinds.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) void prelu_quantize_columns(
    const float* input, std::uint8_t* output, int first_column, int columns, int channels, const float* positive,
    const float* negative, float zero_point, const float* offsets, const float* corrections) {
  if (channels == 64)
    prelu_quantize_loop<64>(input, output, first_column, columns, channels, positive, negative, zero_point, offsets,
                            corrections);
  else
    prelu_quantize_loop<0>(input, output, first_column, columns, channels, positive, negative, zero_point, offsets,
                           corrections);
}

// One row: the columns whose correction repeats every 4 pixels in one go, the few at the edges
// each with its own.
class RowQuantizer {
 public:
  RowQuantizer(const Requantization& requantization, int width)
      : requantization_(requantization),
        width_(width),
        channels_(static_cast<int>(requantization.positive.size())),
        zeros_(table_size(), 0.0f),
        edge_(table_size(), 0.0f) {}

  void run(const float* input, std::uint8_t* output, int y, const QuantizedConvolution* producer, int height) {
    const float* offsets = requantization_.dither.data() + static_cast<size_t>(y % kDitherPeriod) * table_size();
    if (!producer || producer->dither_correction.empty()) {
      columns(input, output, 0, width_, offsets, zeros_.data());
      return;
    }
    DitherRowCorrection correction(*producer, y, height, width_);
    const int first = correction.first_interior(), end = correction.end_interior();
    for (int x = 0; x < width_; ++x) {
      if (x == first && first < end) {
        columns(input, output, first, end - first, offsets, correction.interior());
        x = end - 1;
        continue;
      }
      std::copy_n(correction.at(x), channels_, edge_.begin() + (x % kDitherPeriod) * channels_);
      columns(input, output, x, 1, offsets, edge_.data());
    }
  }

 private:
  size_t table_size() const { return static_cast<size_t>(kDitherPeriod) * channels_; }
  void columns(const float* input, std::uint8_t* output, int first, int count, const float* offsets,
               const float* corrections) const {
    const size_t at = static_cast<size_t>(first) * channels_;
    prelu_quantize_columns(input + at, output + at, first, count, channels_, requantization_.positive.data(),
                           requantization_.negative.data(), static_cast<float>(requantization_.zero_point), offsets,
                           corrections);
  }

  const Requantization& requantization_;
  int width_;
  int channels_;
  std::vector<float> zeros_;
  std::vector<float> edge_;
};

}  // namespace

void prelu_quantize(const float* input, std::uint8_t* output, size_t pixels, const Requantization& requantization) {
  RowQuantizer(requantization, static_cast<int>(pixels)).run(input, output, 0, nullptr, 1);
}

void prelu_quantize_rows(const float* input, std::uint8_t* output, PictureRows rows,
                         const Requantization& requantization, const QuantizedConvolution* producer) {
  RowQuantizer quantizer(requantization, rows.width);
  const size_t row_values = static_cast<size_t>(rows.width) * requantization.positive.size();
  for (int y = rows.first; y < rows.first + rows.count; ++y) {
    const size_t row = static_cast<size_t>(y - rows.first) * row_values;
    quantizer.run(input + row, output + row, y, producer, rows.height);
  }
}

void quantize_values(const float* input, std::uint8_t* output, size_t count, InputQuantizer quantizer) {
  const float inverse = 1.0f / quantizer.scale;
  const auto zero_point = static_cast<float>(quantizer.zero_point);
  for (size_t i = 0; i < count; ++i)
    output[i] =
        static_cast<std::uint8_t>(static_cast<int>(std::clamp(input[i] * inverse + zero_point, 0.0f, 255.0f) + 0.5f));
}

}  // namespace kestrova::upscaler
