#pragma once
// One int8 convolution on the processor's vector units (AVX512-VNNI), its epilogue fused in: the
// sums of 6 pixels x 64 outputs stay in 24 vector registers while every tap's 64 input channels
// go through them (one dot product of 4 input bytes with 16 outputs' weights per register and
// step), and each run of 48 pixels is stored to a 12 KB buffer in the core's cache and turned at
// once into the next convolution's u8 input (or the last convolution's real values) by the
// epilogue (convolution_epilogue.h). Integer sums never reach memory, and there is no pass over a
// layer's result after the convolution: on processors without matrix units this is what
// oneDNN's int8 convolution followed by the epilogue's pass costs about an eighth more than.
//
// Layers with 64 input channels read their taps straight from the padded activation; a first
// layer with few channels gathers each pixel's taps first (packed_weights.h).

#include "int8/convolution_epilogue.h"
#include "int8/packed_weights.h"
#include "int8/padded_activation.h"
#include "int8/quantized_convolution_kernel.h"
#include "int8/quantized_network.h"

namespace kestrova::upscaler {

// The processor has AVX512-VNNI (with AVX512-BW, -DQ and -VL) and oneDNN is allowed to use it
// (ONEDNN_MAX_CPU_ISA limits both).
bool vnni_kernel_available();

class VnniConvolution {
 public:
  static bool supports(const QuantizedConvolution& layer) { return PackedWeights::packs(layer); }
  explicit VnniConvolution(const QuantizedConvolution& layer);

  // As AmxConvolution::run: output rows `rows` from `input` through `epilogue`, into the padded
  // activation `output` or as rows.count x width x outputs real values.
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
