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
// - Accumulation in int32; each convolution's result is scaled back to real values (32-bit float)
//   with its bias, then PReLU and the next quantizer are applied in one pass.
// - Convolutions the calibration keeps in floating point get unquantized (PReLU-ed) inputs.
// - Dither: with a calibration that asks for it, every u8 activation but the picture is quantized
//   with subtractive dither (subtractive_dither.h).

#include <cstdint>
#include <optional>
#include <vector>

#include "int8/calibration_file.h"
#include "model/compact_network.h"
#include "model/layers.h"
#include "model/result.h"

namespace kestrova::upscaler {

// What subtractive dither's offsets add to a convolution's result (subtractive_dither.h).
struct DitherCorrection {
  std::vector<float> taps;      // [tap][row % 4][column % 4][output channel]
  std::vector<float> interior;  // all taps summed, for pixels away from the edges: [row % 4][column % 4][output]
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
  // For an input quantized with subtractive dither; empty otherwise.
  DitherCorrection dither_correction;
  // Set for a convolution the calibration keeps in floating point: the layer itself (equalized,
  // bias corrected), which then runs on unquantized inputs instead of the int8 fields above.
  std::optional<ConvolutionLayer> in_float;
};

// PReLU followed by the next convolution's input quantizer:
//   q = clamp(round(x * (x >= 0 ? positive[c] : negative[c])) + zero_point, 0, 255)
// where round adds the dither offset of the pixel's place and channel before rounding down (a
// half without dither); or, when the next convolution runs in floating point, PReLU alone
// (positive 1, negative the slope, no rounding).
struct Requantization {
  std::vector<float> positive;
  std::vector<float> negative;
  int zero_point = 0;
  bool to_float = false;
  std::vector<float> dither;  // subtractive_dither.h's pattern, or empty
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
Requantization make_requantization(const PReLULayer& activation, int channels, InputQuantizer next_input);
Requantization make_float_activation(const PReLULayer& activation, int channels);

// Whether convolution `layer`'s input is quantized with subtractive dither under `calibration`.
bool dithered_input(const Int8Calibration& calibration, size_t layer);
// Sets up both ends of dither for convolution `layer`: its correction (from its int8 weights, so
// after any change to them) and the offsets of the pass before it.
void add_dither_correction(QuantizedConvolution& convolution, size_t layer);
void add_dither_offsets(Requantization& before, size_t layer);

// An error says how the calibration does not fit the network (layer names or channel counts).
Result<QuantizedNetwork> quantize_network(const CompactNetwork& network, const Int8Calibration& calibration);

}  // namespace kestrova::upscaler
