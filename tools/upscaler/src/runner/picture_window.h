#pragma once
// Where a tile's result goes in the output picture: the part of the result from (left, top),
// width x height pixels, lands at (x, y) of the picture as bytes (value * 255, rounded, clamped to
// 0..255).

#include <cstdint>

#include "float/tensor.h"
#include "runner/image.h"

namespace kestrova::upscaler {

struct PictureWindow {
  Image* picture = nullptr;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;

  bool holds_row(int row) const { return row >= top && row < top + height; }
};

// Row `row` of the result (`values`: that row's 3-channel floats, from column 0) into the picture;
// rows outside the window are left alone.
void store_result_row(const float* values, int row, const PictureWindow& window);

// The whole window from `result` (a 3-channel f32 tensor).
void store_result(const Tensor& result, const PictureWindow& window);

}  // namespace kestrova::upscaler
