#pragma once
// Param texts of small networks for tests.

#include <string>

namespace kestrova::interpolator::testing {

// A RIFE-like flow network in miniature: the pictures and timestep stacked and shrunk, strided and
// residual convolutions, a deconvolution and pixel shuffle into a flow, which is enlarged and
// split into two warps and a mask; the result blends the warped pictures by the mask. Inputs
// in0/in1 (3 channels), in2 (1); output out0 (3). Sizes must be multiples of 8.
std::string miniature_flow_network();

}  // namespace kestrova::interpolator::testing
