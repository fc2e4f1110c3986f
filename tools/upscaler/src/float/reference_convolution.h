#pragma once
// The plainest possible convolution: a loop over every output value. The yardstick that the
// oneDNN path is checked against, never used to process pictures.

#include "float/tensor.h"
#include "model/layers.h"

namespace kestrova::upscaler {

// `in` and the result are f32, channels-last; same-size zero padding; the layer's activation applied.
Tensor reference_convolution(const Tensor& in, const ConvolutionLayer& layer);

}  // namespace kestrova::upscaler
