#pragma once
// Param texts of small networks for tests.

#include <string>

namespace kestrova::interpolator::testing {

// A RIFE-like flow network in miniature: the pictures and timestep stacked and shrunk, strided and
// residual convolutions, a deconvolution and pixel shuffle into a flow, which is enlarged and
// split into two warps and a mask; the result blends the warped pictures by the mask. Inputs
// in0/in1 (3 channels), in2 (1); output out0 (3). Sizes must be multiples of 8.
std::string miniature_flow_network();

// The layers' less travelled paths: a spatial crop (with bounds counted from the end) resized back
// to an explicit size, a crop across a concat of a convolution's result and an input, nearest
// resizing, Eltwise maximum and product, a binary operation whose first input has one channel, a
// ReLU, a deconvolution of stride 1 and a pixel shuffle in the other channel order. Input in0 (4
// channels, 12x18); output out (4).
std::string layer_paths_network();

}  // namespace kestrova::interpolator::testing
