#pragma once
// What int8 convolutions would give the interpolator, measured before building them:
//
// - speed: the 32 residual convolutions of a 640x480 frame (three quarters of its multiply-adds),
//   each with its residual sum and leaky ReLU, timed as oneDNN primitives in bf16 and in int8 (u8
//   activations, s8 weights, output scale);
// - quality: the gate's scenes through the plain layer-by-layer evaluation with every chosen
//   convolution's input rounded to int8 (one scale per tensor, from the largest value calibration
//   scenes give it) and its weights rounded to int8 (one scale per output channel), compared with
//   the vendor's frames by PSNR. Two choices: every convolution and deconvolution, or only the
//   residual ones (each block's first two convolutions, which read pictures and flows, and the
//   deconvolutions kept in floating point).

#include <filesystem>

#include "flow_network.h"

namespace kestrova::interpolator {

void estimate_int8(const Network& network, const std::filesystem::path& model, const std::filesystem::path& vendor,
                   const std::filesystem::path& work, int repeats);

}  // namespace kestrova::interpolator
