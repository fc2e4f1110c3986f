#pragma once
// The layers that move or combine values rather than multiply them, run by our own loops over
// channels-last tensors. The caller allocates `out` with the layer's output shape. All take 32-bit
// floats except concat_channels, which converts each input to the output's element type.

#include <span>

#include "float/tensor.h"
#include "model/layers.h"

namespace kestrova::upscaler {

void pixel_shuffle(const Tensor& in, Tensor& out, const PixelShuffleLayer& layer);
// The compact networks' ending in one pass: pixel_shuffle(in) plus `picture` (3 channels) enlarged
// by nearest neighbour to the same size (factor times), as resize_nearest and combine_binary
// would give.
void pixel_shuffle_add(const Tensor& in, const Tensor& picture, Tensor& out, const PixelShuffleLayer& layer);
// The same for input rows [first, first + count) only, given as those rows alone (count x width x
// channels); writes output rows [first, first + count) * factor. Runs on the calling thread.
void pixel_shuffle_add_rows(const float* in_rows, int first, int count, const Tensor& picture, Tensor& out,
                            const PixelShuffleLayer& layer);
// One output row: row dy (0 to factor - 1) of the block rows that input row `in_row` makes, with
// `picture_row` (3-channel, the same input row of the picture) added; `width` input pixels.
void pixel_shuffle_add_row(const float* in_row, const float* picture_row, int width, int dy, float* out_row,
                           const PixelShuffleLayer& layer);
void resize_nearest(const Tensor& in, Tensor& out);
void resize_bicubic(const Tensor& in, Tensor& out);
// `out` may be `a`.
void combine_binary(const Tensor& a, const Tensor& b, Tensor& out, BinaryOperation operation);
// `out` may be the first input.
void combine_eltwise(std::span<const Tensor* const> in, Tensor& out, const EltwiseLayer& layer);
void concat_channels(std::span<const Tensor* const> in, Tensor& out);

}  // namespace kestrova::upscaler
