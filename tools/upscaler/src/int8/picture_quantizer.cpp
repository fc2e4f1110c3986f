/*
 * Turns floats into u8 steps by scaling, shifting and clamping to 0 to 255 before adding 0.5, so
 * that the truncating cast rounds to nearest.
 */
#include "int8/picture_quantizer.h"

#include <algorithm>

namespace kestrova::upscaler {

void quantize_values(const float* input, std::uint8_t* output, size_t count, InputQuantizer quantizer) {
  const float inverse = 1.0f / quantizer.scale;
  const auto zero_point = static_cast<float>(quantizer.zero_point);
  for (size_t i = 0; i < count; ++i)
    output[i] =
        static_cast<std::uint8_t>(static_cast<int>(std::clamp(input[i] * inverse + zero_point, 0.0f, 255.0f) + 0.5f));
}

}  // namespace kestrova::upscaler
