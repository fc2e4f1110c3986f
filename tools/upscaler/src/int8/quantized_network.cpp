/*
 * Converts a float network and its calibration into int8 convolutions and the requantization
 * passes between them. quantize_network first checks that the two match, then equalizes the float
 * convolutions, quantizes their weights and derives the input offset sums from the finished int8
 * weights, in that order. The activation pass after convolution i carries the input quantizer and
 * dither pattern of convolution i + 1, so both sides of an activation agree on how its u8 steps
 * are read.
 */
#include "int8/quantized_network.h"

#include <algorithm>
#include <cmath>

#include "int8/subtractive_dither.h"

namespace kestrova::upscaler {
namespace {

Status check_fits(const CompactNetwork& network, const Int8Calibration& calibration) {
  // The counts are compared first because the loop indexes the network by the calibration's
  // layers.
  if (calibration.layers.size() != network.convolutions.size())
    return make_error("the calibration has " + std::to_string(calibration.layers.size()) + " convolutions, the model " +
                      std::to_string(network.convolutions.size()));
  for (size_t i = 0; i < calibration.layers.size(); ++i) {
    const LayerCalibration& layer = calibration.layers[i];
    const auto channels = static_cast<size_t>(network.convolution(i).output_channels);
    const bool last = i + 1 == calibration.layers.size();
    if (layer.name != network.convolutions[i]->name)
      return make_error("the calibration's convolution " + std::to_string(i + 1) + " is \"" + layer.name +
                        "\", the model's \"" + network.convolutions[i]->name + "\"");
    // The last convolution must have no equalization factors, as no later convolution could
    // multiply them back.
    if (layer.bias_correction.size() != channels || layer.output_equalization.size() != (last ? 0 : channels))
      return make_error("the calibration of \"" + layer.name + "\" has the wrong number of channels");
    const size_t weights = network.convolution(i).weights.size();
    // Rounding choices are packed one bit per weight, with the byte count rounded up: 9 weights
    // need 2 bytes. An empty vector is accepted and means nearest rounding.
    if (!layer.weight_rounding.empty() && layer.weight_rounding.size() != (weights + 7) / 8)
      return make_error("the calibration of \"" + layer.name + "\" has the wrong number of weights");
  }
  return ok_status();
}

}  // namespace

std::vector<ConvolutionLayer> equalized_convolutions(const CompactNetwork& network, const Int8Calibration& calibration,
                                                     bool with_bias_correction) {
  std::vector<ConvolutionLayer> layers;
  for (size_t i = 0; i < network.convolutions.size(); ++i) {
    ConvolutionLayer layer = network.convolution(i);
    const int taps = layer.kernel_size * layer.kernel_size;
    const auto& divide_output = calibration.layers[i].output_equalization;
    const auto* multiply_input = i > 0 ? &calibration.layers[i - 1].output_equalization : nullptr;
    // A missing bias becomes zeros so that the correction below has somewhere to go.
    if (layer.bias.empty()) layer.bias.assign(layer.output_channels, 0.0f);
    for (int o = 0; o < layer.output_channels; ++o) {
      const float out_factor = divide_output.empty() ? 1.0f : divide_output[o];
      for (int c = 0; c < layer.input_channels; ++c) {
        // Undoes the division of the incoming channel and applies that of the outgoing one: with
        // an input factor of 2 and an output factor of 4, the weights are multiplied by 0.5.
        const float factor = (multiply_input ? (*multiply_input)[c] : 1.0f) / out_factor;
        float* kernel = layer.weights.data() + (static_cast<size_t>(o) * layer.input_channels + c) * taps;
        for (int t = 0; t < taps; ++t) kernel[t] *= factor;
      }
      layer.bias[o] /= out_factor;
      // The correction is added after the division, so it is in the equalized channel's units.
      if (with_bias_correction) layer.bias[o] += calibration.layers[i].bias_correction[o];
    }
    layers.push_back(std::move(layer));
  }
  return layers;
}

QuantizedConvolution quantize_convolution(const ConvolutionLayer& layer, InputQuantizer input,
                                          const std::vector<std::uint8_t>& rounding) {
  QuantizedConvolution quantized{
      layer.input_channels, layer.output_channels, layer.kernel_size, {}, {}, layer.bias, input, {}};
  if (quantized.bias.empty()) quantized.bias.assign(layer.output_channels, 0.0f);
  const size_t per_output = static_cast<size_t>(layer.input_channels) * layer.kernel_size * layer.kernel_size;
  quantized.weights.resize(layer.weights.size());
  for (int o = 0; o < layer.output_channels; ++o) {
    const auto row = layer.weights.begin() + static_cast<std::ptrdiff_t>(o * per_output);
    float largest = 0;
    for (size_t i = 0; i < per_output; ++i) largest = std::max(largest, std::fabs(row[static_cast<std::ptrdiff_t>(i)]));
    // An output whose weights are all zero gets scale 1, which avoids dividing zero by zero below.
    const float scale = largest > 0 ? largest / 127.0f : 1.0f;
    quantized.weight_scales.push_back(scale);
    for (size_t i = 0; i < per_output; ++i) {
      const size_t index = o * per_output + i;
      const float steps = row[static_cast<std::ptrdiff_t>(i)] / scale;
      // With rounding bits, the weight goes to the step below, plus one if its bit is set: 2.3
      // becomes 2 or 3, and -2.3 becomes -3 or -2. Bits are counted from the lowest in each byte,
      // so weight 10 uses bit 2 of byte 1.
      const float value = rounding.empty()
                              ? std::nearbyint(steps)
                              : std::floor(steps) + static_cast<float>((rounding[index / 8] >> (index % 8)) & 1u);
      // The largest weight sits at 127 steps, and a set bit would take it to 128, past int8; the
      // clamp keeps the range symmetric.
      quantized.weights[index] = static_cast<std::int8_t>(std::clamp(value, -127.0f, 127.0f));
    }
  }
  return quantized;
}

Requantization make_requantization(const PReLULayer& activation, int channels, InputQuantizer next_input,
                                   size_t layer) {
  Requantization requantization;
  requantization.next = next_input;
  // A PReLU with a single slope shares it among all channels, so it is repeated here to give one
  // slope per channel.
  for (int c = 0; c < channels; ++c)
    requantization.slopes.push_back(activation.slopes.size() == 1 ? activation.slopes.front() : activation.slopes[c]);
  requantization.dither = dither_pattern(channels, layer);
  return requantization;
}

void add_input_offsets(QuantizedConvolution& convolution, size_t layer) {
  // Must use the same layer index as make_requantization did for this input, or the offsets
  // subtracted would differ from those added. Layer 0 gets an empty pattern because the picture is
  // not dithered.
  const std::vector<float> pattern =
      layer > 0 ? dither_pattern(convolution.input_channels, layer) : std::vector<float>{};
  convolution.input_offsets = input_offset_sums(convolution, pattern);
}

Result<QuantizedNetwork> quantize_network(const CompactNetwork& network, const Int8Calibration& calibration) {
  if (auto fits = check_fits(network, calibration); !fits) return make_error(fits.error());
  const auto layers = equalized_convolutions(network, calibration);
  QuantizedNetwork quantized;
  quantized.shuffle = network.shuffle;
  quantized.final_resize = network.final_resize;
  for (size_t i = 0; i < layers.size(); ++i) {
    quantized.convolutions.push_back(
        quantize_convolution(layers[i], calibration.layers[i].input, calibration.layers[i].weight_rounding));
    add_input_offsets(quantized.convolutions[i], i);
    if (i + 1 < layers.size())
      quantized.activations.push_back(make_requantization(network.activation(i), layers[i].output_channels,
                                                          calibration.layers[i + 1].input, i + 1));
  }
  return quantized;
}

}  // namespace kestrova::upscaler
