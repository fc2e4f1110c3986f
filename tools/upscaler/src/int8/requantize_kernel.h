#pragma once
// The pass between two int8 convolutions: PReLU on a convolution's real-valued output, then the
// next convolution's input quantizer, in one go over a stripe that is still in cache.

#include <cstddef>
#include <cstdint>

#include "int8/quantized_network.h"

namespace kestrova::upscaler {

// Rows [first, first + count) of a picture height x width.
struct PictureRows {
  int first = 0;
  int count = 0;
  int height = 0;
  int width = 0;
};

// `input`: the rows' channels-last floats; `output`: the same number of u8 values. The rows'
// places choose their dither offsets. With `producer`, the convolution that computed `input`,
// its dither correction is taken out first (subtractive_dither.h).
void prelu_quantize_rows(const float* input, std::uint8_t* output, PictureRows rows,
                         const Requantization& requantization, const QuantizedConvolution* producer = nullptr);
// The same for one row of `pixels` pixels at the top of a picture.
void prelu_quantize(const float* input, std::uint8_t* output, size_t pixels, const Requantization& requantization);

// The first convolution's input: the picture's values (f32, 0 to 1) quantized.
void quantize_values(const float* input, std::uint8_t* output, size_t count, InputQuantizer quantizer);

}  // namespace kestrova::upscaler
