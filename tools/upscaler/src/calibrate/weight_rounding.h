#pragma once
// Which way each int8 weight rounds. Rounding every weight to its nearest step leaves errors that
// add up across a convolution's many inputs; choosing up or down for each one, knowing how the
// layer's inputs vary together, lets later weights make up for earlier ones (the GPTQ method,
// held to the two steps either side of each weight): weights are decided one input position at a
// time, each one's error spread over those still open, weighted by the inverse of the inputs'
// second-moment matrix. The result is one bit per weight, which a calibration file can carry
// without carrying the weights themselves.

#include <cstdint>
#include <vector>

#include "float/tensor.h"
#include "int8/calibration_file.h"
#include "model/layers.h"

namespace kestrova::upscaler {

// The second moments E[x x^T] of a convolution's input patches (every input channel at every
// kernel position, plus a constant 1 for the bias), gathered from quantized inputs.
class InputMoments {
 public:
  InputMoments(int input_channels, int kernel_size);
  // Adds every `pixel_step`-th pixel of `input` (u8, channels-last) as the quantizer reads it,
  // less its dither offsets when `dither` holds a pattern (subtractive_dither.h).
  void add(const Tensor& input, InputQuantizer quantizer, int pixel_step, int first_pixel,
           const std::vector<float>& dither = {});

  int size() const { return size_; }
  const std::vector<float>& matrix() const { return matrix_; }  // size x size, row-major

 private:
  int input_channels_;
  int kernel_size_;
  int size_;
  std::vector<float> matrix_;
};

// Bit i of the result (byte i / 8, bit i % 8) is set when weight i ([output][input][row][column])
// rounds up from weight / step, where step is its output channel's largest magnitude / 127.
std::vector<std::uint8_t> choose_weight_rounding(const ConvolutionLayer& layer, const InputMoments& moments);

}  // namespace kestrova::upscaler
