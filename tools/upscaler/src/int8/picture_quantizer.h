#pragma once
// The first convolution's input: the picture's values (f32, 0 to 1) as u8 steps of its quantizer
// (1/255 for the picture itself, which makes this exact), rounded to the nearest.

#include <cstddef>
#include <cstdint>

#include "int8/calibration_file.h"

namespace kestrova::upscaler {

void quantize_values(const float* input, std::uint8_t* output, size_t count, InputQuantizer quantizer);

}  // namespace kestrova::upscaler
