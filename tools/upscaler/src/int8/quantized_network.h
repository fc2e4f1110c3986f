#pragma once
// A compact network prepared for int8 inference from its calibration:
//
// - Equalization: each channel between two convolutions is carried divided by its own factor
//   (the first convolution's weights and bias for that output divided, the next one's weights
//   for that input multiplied). PReLU commutes with positive factors, so the network computes the
//   same function, but all channels of an activation now span similar ranges and share one
//   per-tensor quantizer well.
// - Weights: symmetric int8 per output channel (scale = largest magnitude / 127).
// - Activations: the u8 input of every convolution with the calibrated scale and zero point; the
//   first one is the picture itself (scale 1/255, exact).
// - Accumulation in int32; each convolution's sums are turned straight into the next
//   convolution's u8 input (scale, bias, PReLU, the next quantizer) or, for the last one, into
//   real values (convolution_epilogue.h).
// - Dither: every u8 activation but the picture is quantized with subtractive dither
//   (subtractive_dither.h).

#include <cstdint>
#include <optional>
#include <vector>

#include "int8/calibration_file.h"
#include "model/compact_network.h"
#include "model/layers.h"
#include "model/result.h"

namespace kestrova::upscaler {

// The share of a convolution's integer sums that its input's zero point and dither offsets make
// (subtractive_dither.h), in units of the sums: per tap, per cell of the 4x4 pattern that the
// output pixel lies in, per output channel.
struct InputOffsetSums {
  std::vector<float> taps;  // [tap][row % 4][column % 4][output channel]; empty: none
  bool empty() const { return taps.empty(); }
};

struct QuantizedConvolution {
  int input_channels = 0;
  int output_channels = 0;
  int kernel_size = 0;
  std::vector<std::int8_t> weights;  // [output][input][kernel row][kernel column]
  std::vector<float> weight_scales;  // per output channel
  std::vector<float> bias;           // per output channel, real units
  InputQuantizer input;
  InputOffsetSums input_offsets;
};

// PReLU followed by the next convolution's input quantizer:
//   q = clamp(round(prelu(x) / next.scale + next.zero_point + dither offset), 0, 255)
// with the offset of the pixel's place and channel, rounding to the nearest step.
struct Requantization {
  std::vector<float> slopes;  // PReLU's, per channel
  InputQuantizer next;
  std::vector<float> dither;  // subtractive_dither.h's pattern
};

struct QuantizedNetwork {
  std::vector<QuantizedConvolution> convolutions;
  std::vector<Requantization> activations;  // after each convolution but the last
  PixelShuffleLayer shuffle;
  std::optional<InterpLayer> final_resize;
};

// The compact network's convolutions with the calibration's equalization and bias corrections
// applied, still in 32-bit floats (bias_correction may be left out, as calibration does while it
// computes them).
std::vector<ConvolutionLayer> equalized_convolutions(const CompactNetwork& network, const Int8Calibration& calibration,
                                                     bool with_bias_correction = true);

// Each weight rounds to its nearest step, or up or down as `rounding` says (weight_rounding.h).
QuantizedConvolution quantize_convolution(const ConvolutionLayer& layer, InputQuantizer input,
                                          const std::vector<std::uint8_t>& rounding = {});
// The pass before convolution `layer` (1 or later), with that layer's dither offsets.
Requantization make_requantization(const PReLULayer& activation, int channels, InputQuantizer next_input, size_t layer);

// The input offsets' share of convolution `layer`'s sums, from its int8 weights, so after any
// change to them: the zero point's and, from the second convolution on, the dither offsets'.
void add_input_offsets(QuantizedConvolution& convolution, size_t layer);

// An error says how the calibration does not fit the network (layer names or channel counts).
Result<QuantizedNetwork> quantize_network(const CompactNetwork& network, const Int8Calibration& calibration);

}  // namespace kestrova::upscaler
