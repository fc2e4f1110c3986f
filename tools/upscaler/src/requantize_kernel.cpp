#include "requantize_kernel.h"

#include <algorithm>

namespace kestrova::upscaler {
namespace {

// Compiled for AVX-512, AVX2 and the baseline, chosen at load time: the int8 path runs on
// processors of all three kinds.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
void prelu_quantize_pixels(const float* __restrict input, std::uint8_t* __restrict output, size_t pixels, int channels,
                           const float* __restrict positive, const float* __restrict negative, float zero_point) {
  for (size_t p = 0; p < pixels; ++p) {
    const float* x = input + p * channels;
    std::uint8_t* q = output + p * channels;
#pragma omp simd
    for (int c = 0; c < channels; ++c) {
      const float value = x[c] * (x[c] >= 0.0f ? positive[c] : negative[c]) + zero_point;
      // Rounds half up: the value is not negative once clamped.
      q[c] = static_cast<std::uint8_t>(static_cast<int>(std::clamp(value, 0.0f, 255.0f) + 0.5f));
    }
  }
}

}  // namespace

void prelu_quantize(const float* input, std::uint8_t* output, size_t pixels, const Requantization& requantization) {
  prelu_quantize_pixels(input, output, pixels, static_cast<int>(requantization.positive.size()),
                        requantization.positive.data(), requantization.negative.data(),
                        static_cast<float>(requantization.zero_point));
}

void quantize_values(const float* input, std::uint8_t* output, size_t count, InputQuantizer quantizer) {
  const float inverse = 1.0f / quantizer.scale;
  const auto zero_point = static_cast<float>(quantizer.zero_point);
  for (size_t i = 0; i < count; ++i)
    output[i] = static_cast<std::uint8_t>(static_cast<int>(std::clamp(input[i] * inverse + zero_point, 0.0f, 255.0f) + 0.5f));
}

}  // namespace kestrova::upscaler
