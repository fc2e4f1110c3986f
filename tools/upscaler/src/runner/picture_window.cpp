/*
 * Converts the windowed part of a tile's float result to bytes in the output picture, row by row;
 * rows land in separate places, so threads can share them.
 */
#include "runner/picture_window.h"

#include <algorithm>

namespace kestrova::upscaler {

void store_result_row(const float* values, int row, const PictureWindow& window) {
  if (!window.holds_row(row)) return;
  const float* in = values + static_cast<size_t>(window.left) * 3;
  std::uint8_t* out = window.picture->rgb.data() +
                      (static_cast<size_t>(window.y + row - window.top) * window.picture->width + window.x) * 3;
  const int count = window.width * 3;
#pragma omp simd
  // Adding 0.5 makes the truncating cast round: 0.5 becomes 127.5 + 0.5 = 128. Clamping comes
  // first because casting an out-of-range float is undefined.
  for (int i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(std::clamp(in[i] * 255.0f + 0.5f, 0.0f, 255.0f));
}

void store_result(const Tensor& result, const PictureWindow& window) {
  const Shape shape = result.shape();
#pragma omp parallel for
  for (int row = window.top; row < window.top + window.height; ++row)
    store_result_row(result.f32() + static_cast<size_t>(row) * shape.width * 3, row, window);
}

}  // namespace kestrova::upscaler
