#include "requantize_kernel.h"

#include <algorithm>

#include "float_formats.h"

namespace kestrova::upscaler {
namespace {

// The loop the compiler vectorizes: both multipliers are loaded unconditionally and blended, and
// the clamp to 0..255 happens on integers (float comparisons would have to honour NaNs). With the
// channel count known at compile time the multipliers stay in registers across pixels.
template <int fixed_channels>
__attribute__((always_inline)) inline void prelu_quantize_loop(const float* __restrict input,
                                                               std::uint8_t* __restrict output, size_t pixels,
                                                               int any_channels, const float* __restrict positive,
                                                               const float* __restrict negative, float zero_point) {
  const int channels = fixed_channels > 0 ? fixed_channels : any_channels;
  const float offset = zero_point + 0.5f;  // rounds half up once truncated (negative results clamp to 0)
  for (size_t p = 0; p < pixels; ++p) {
    const float* x = input + p * channels;
    std::uint8_t* q = output + p * channels;
#pragma omp simd
    for (int c = 0; c < channels; ++c) {
      const float above = positive[c];
      const float below = negative[c];
      int value = static_cast<int>(x[c] * (x[c] >= 0.0f ? above : below) + offset);
      value = value < 0 ? 0 : value;
      value = value > 255 ? 255 : value;
      q[c] = static_cast<std::uint8_t>(value);
    }
  }
}

// Compiled for AVX-512, AVX2 and the baseline, chosen at load time: the int8 path runs on
// processors of all three kinds.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) void prelu_quantize_pixels(
    const float* input, std::uint8_t* output, size_t pixels, int channels, const float* positive, const float* negative,
    float zero_point) {
  if (channels == 64)
    prelu_quantize_loop<64>(input, output, pixels, channels, positive, negative, zero_point);
  else
    prelu_quantize_loop<0>(input, output, pixels, channels, positive, negative, zero_point);
}

}  // namespace

void prelu_quantize(const float* input, std::uint8_t* output, size_t pixels, const Requantization& requantization) {
  prelu_quantize_pixels(input, output, pixels, static_cast<int>(requantization.positive.size()),
                        requantization.positive.data(), requantization.negative.data(),
                        static_cast<float>(requantization.zero_point));
}

void prelu_to_float(const float* input, float* output, size_t pixels, const Requantization& requantization) {
  const size_t channels = requantization.negative.size();
  const float* negative = requantization.negative.data();
  for (size_t p = 0; p < pixels; ++p) {
    for (size_t c = 0; c < channels; ++c) {
      const float x = input[p * channels + c];
      output[p * channels + c] = x >= 0.0f ? x : x * negative[c];
    }
  }
}

void prelu_to_bfloat16(const float* input, std::uint16_t* output, size_t pixels, const Requantization& requantization) {
  const size_t channels = requantization.negative.size();
  const float* negative = requantization.negative.data();
  for (size_t p = 0; p < pixels; ++p) {
    for (size_t c = 0; c < channels; ++c) {
      const float x = input[p * channels + c];
      output[p * channels + c] = float_to_bfloat16(x >= 0.0f ? x : x * negative[c]);
    }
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
