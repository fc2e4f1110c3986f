#pragma once
// Subtractive dither between int8 convolutions, and what it leaves in a convolution's sums.
//
// Rounding every activation to its nearest u8 step leaves, in a flat area or a slow gradient, the
// same rounding error on a whole patch of pixels: after some thirty convolutions these errors add
// up to visible steps and shifted patches. So the quantizer adds a fixed offset e in (-1/2, 1/2)
// before it rounds to the nearest step: q = round(x / scale + zero_point + e). The offsets tile the
// picture in 4x4 blocks, every channel with its own arrangement of the sixteen values
// (k + 1/2) / 16 - 1/2, so that the rounding error changes from pixel to pixel and averages out
// over any 4x4 block.
//
// Since the offsets are known, the next convolution takes them out again: q stands for
// (q - zero_point - e) * scale, whose error is as large as plain rounding's but no longer depends
// on the picture. The convolution's integer sums of weights x q therefore hold, besides the values,
// the sum of weights x (zero_point + e) over its taps: a fixed pattern that repeats every 4 pixels
// except where a tap falls into the padding (which holds zeros, standing for nothing). That share
// is kept per tap and taken out of the sums (convolution_epilogue.h), summed over the taps inside
// the picture. The picture, the first convolution's input, has no offsets and no zero point.

#include <vector>

#include "int8/quantized_network.h"

namespace kestrova::upscaler {

constexpr int kDitherPeriod = 4;
constexpr int kDitherCells = kDitherPeriod * kDitherPeriod;

// [row % 4][column % 4][channel] offsets in (-1/2, 1/2) for the input of convolution `layer`;
// the same on every machine.
std::vector<float> dither_pattern(int channels, size_t layer);

// The offsets' (and the zero point's) share of `layer`'s integer sums, reading inputs dithered
// with `pattern` (empty: not dithered), from its int8 weights as they are.
InputOffsetSums input_offset_sums(const QuantizedConvolution& layer, const std::vector<float>& pattern);

// The cell of the pattern that position `value` (a row or a column, maybe outside the picture)
// falls in.
inline int dither_cell(int value) { return ((value % kDitherPeriod) + kDitherPeriod) % kDitherPeriod; }

}  // namespace kestrova::upscaler
