#pragma once
// One int8 convolution on the processor's matrix units (AMX), its epilogue fused in: each block of
// 32 pixels x 32 output channels is summed in tile registers (one dot-product instruction per
// kernel tap and 16 x 16 block, 64 input channels deep), stored to a small buffer in the core's
// cache, and turned at once into the next convolution's u8 input (or the last convolution's real
// values) by the arithmetic of convolution_epilogue.h. Integer sums never reach memory, and there
// is no pass over a layer's result after the convolution.
//
// oneDNN's own int8 convolutions cannot do this: the per-channel PReLU in the middle of the
// epilogue makes it fall back to its reference convolution (oneDNN 2.6), so the oneDNN path
// (quantized_convolution_kernel.h) stores each stripe's sums and runs the epilogue as a pass.
//
// Layers with 64 input channels read their taps straight from the padded activation; a first
// layer with few channels (the picture's 3) gathers each pixel's taps into 32 bytes first. Output
// channels come in blocks of 16.

#include <cstdint>
#include "float/tensor.h"
#include "int8/convolution_epilogue.h"
#include "int8/packed_weights.h"
#include "int8/padded_activation.h"
#include "int8/quantized_convolution_kernel.h"
#include "int8/quantized_network.h"

namespace kestrova::upscaler {

// The processor has AMX-INT8, oneDNN is allowed to use it (ONEDNN_MAX_CPU_ISA limits both), and
// Linux lets this process use the tile registers.
bool amx_available();

class AmxConvolution {
 public:
  static bool supports(const QuantizedConvolution& layer);
  explicit AmxConvolution(const QuantizedConvolution& layer);

  // Output rows `rows` of the layer from `input` (padded by the kernel's half size) through
  // `epilogue` (made for this picture size): into the padded activation `output` (a requantizing
  // epilogue), or as rows.count x width x outputs real values (the last convolution's).
  void run(const PaddedActivation& input, RowRange rows, const ConvolutionEpilogue& epilogue,
           const PaddedActivation& output) const;
  void run(const PaddedActivation& input, RowRange rows, const ConvolutionEpilogue& epilogue, float* output) const;

 private:
  template <typename Store>
  void run_rows(const PaddedActivation& input, RowRange rows, const Store& store) const;

  int kernel_size_;
  PackedWeights weights_;
};

}  // namespace kestrova::upscaler
