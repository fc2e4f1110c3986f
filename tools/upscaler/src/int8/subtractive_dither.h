#pragma once
// Subtractive dither between int8 convolutions.
//
// Rounding every activation to its nearest u8 step leaves, in a flat area or a slow gradient, the
// same rounding error on a whole patch of pixels: after some thirty convolutions these errors add
// up to visible steps and shifted patches. So the quantizer adds a fixed offset d in [0, 1) before
// it rounds down instead: q = floor(x / scale + zero_point + d). The offsets tile the picture in
// 4x4 blocks, every channel with its own arrangement of the sixteen values (k + 0.5) / 16, so that
// the rounding error changes from pixel to pixel and averages out over any 4x4 block.
//
// Since the offsets are known, the next convolution takes them out again: it reads
// (q - d + 1/2 - zero_point) * scale, whose error is as large as plain rounding's but no longer
// depends on the picture. Its result therefore has conv(weights, (d - 1/2) * scale) subtracted,
// a fixed pattern that repeats every 4 pixels except where a kernel tap falls into the padding
// (which has no offsets): the correction is kept per tap and summed over the taps inside the
// picture.

#include <vector>

#include "int8/quantized_network.h"

namespace kestrova::upscaler {

constexpr int kDitherPeriod = 4;

// [row % 4][column % 4][channel] offsets in (0, 1) for the input of convolution `layer`; the same
// on every machine.
std::vector<float> dither_pattern(int channels, size_t layer);

// The correction of `layer` reading inputs dithered with `pattern`, from its int8 weights as they
// are.
DitherCorrection dither_correction(const QuantizedConvolution& layer, const std::vector<float>& pattern);

// The correction of row y of `layer`'s result in a picture height x width, summed over the taps
// that fall inside the picture.
class DitherRowCorrection {
 public:
  DitherRowCorrection(const QuantizedConvolution& layer, int y, int height, int width);

  // Columns [first_interior(), end_interior()) have all their taps inside: their correction is
  // interior() + (x % 4) * output channels.
  int first_interior() const;
  int end_interior() const;
  const float* interior() const { return interior_; }
  // The correction of any column (valid until the next call).
  const float* at(int x);

 private:
  bool row_inside(int ky) const;
  // Adds to `sum` the corrections of the taps of column `x` whose rows lie inside the picture (and,
  // when `clip_columns`, whose columns do too).
  void add_taps(float* sum, int x, bool clip_columns) const;

  const QuantizedConvolution& layer_;
  int y_, height_, width_, pad_;
  size_t outputs_;
  const float* interior_;            // [column % 4][output channel]
  std::vector<float> own_interior_;  // for rows near the top and bottom
  std::vector<float> edge_;
};

// Subtracts `layer.dither_correction` from rows [first, first + count) of its result (count x
// width x output channels floats) in a picture `height` rows high.
void remove_dither(const QuantizedConvolution& layer, float* result, int first, int count, int height, int width);

}  // namespace kestrova::upscaler
