#pragma once
// A deconvolution whose output is exactly `stride` times its input on each axis (kernel minus both
// paddings equals the stride, no dilation) run as a convolution: output pixel stride * m + a (a
// phase a from 0 to stride - 1) is a weighted sum of input pixels near m, with the kernel taps
// that phase reaches. One convolution over the input with stride_y * stride_x groups of output
// channels, one group per phase (channel (phase_y * stride_x + phase_x) * outputs + c), computes
// them all; interleaving the groups gives the deconvolution's result. oneDNN runs such a
// convolution about three times as fast as the deconvolution itself (RIFE's 4x4, stride 2).
//
// Per axis, with kernel K, stride s and leading padding p: phase a reads input offset d (input
// m + d) through kernel tap k = a + p - s * d, for each d where 0 <= k < K. The convolution's
// kernel spans every offset any phase reads, zero where a phase reads none.

#include <optional>

#include "blob.h"
#include "flow_network.h"

namespace kestrova::interpolator {

// The convolution, or none when the deconvolution's output is not stride times its input.
std::optional<ConvolutionLayer> phase_convolution(const DeconvolutionLayer& deconvolution);

// `phases` (channels-last, stride_y * stride_x * C channels at the input's size) into `output`
// (channels-last, C channels at stride times the size), of the same element type.
void interleave_phases(const Blob& phases, int stride_y, int stride_x, const Blob& output);

}  // namespace kestrova::interpolator
