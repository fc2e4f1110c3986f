#pragma once
// One int8 convolution through oneDNN (u8 activations with a zero point, s8 weights per output
// channel, int32 accumulation), computed a stripe of rows at a time: each call writes some output
// rows of the picture as 32-bit floats in real units (bias included), small enough to stay in the
// processor's cache until the next pass reads them. Calls for different stripes may run at the
// same time on different threads, each with its own stream and scratchpad.

#include <cstdint>
#include <map>
#include <oneapi/dnnl/dnnl.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "int8/quantized_network.h"

namespace kestrova::upscaler {

struct RowRange {
  int first = 0;
  int count = 0;
};

class QuantizedConvolutionKernel {
 public:
  QuantizedConvolutionKernel(const QuantizedConvolution& layer, const dnnl::engine& engine);

  // Makes the primitive for these rows of a height x width picture. Not thread-safe: prepare every
  // stripe before running any.
  void prepare(int height, int width, RowRange rows);
  // The scratchpad bytes that every prepared stripe fits in.
  size_t scratchpad_size() const { return scratchpad_size_; }

  // `source`: the whole picture's input, height x width x input channels, channels-last.
  // `destination`: rows.count x width x output channels.
  void run(dnnl::stream& stream, const std::uint8_t* source, int height, int width, RowRange rows, float* destination,
           void* scratchpad) const;

  // oneDNN's name for the implementation of a prepared stripe ("brgconv:avx512_core_vnni", ...).
  std::string implementation(int height, int width, RowRange rows) const;

 private:
  struct Geometry {
    int pad_top, pad_bottom, input_first, input_rows;
  };
  struct Prepared {
    dnnl::convolution_forward primitive;
    dnnl::memory weights;  // a handle sharing the reordered weights
    dnnl::memory::desc scratchpad;
    std::string implementation;
  };
  using Key = std::tuple<int, int, int, int>;  // width, rows, pad top, pad bottom

  Geometry geometry(int height, RowRange rows) const;
  Key key(int height, int width, RowRange rows) const;
  dnnl::memory weights_for(const dnnl::memory::desc& desc);

  const QuantizedConvolution& layer_;
  dnnl::engine engine_;
  dnnl::memory plain_weights_;
  dnnl::memory bias_;  // in accumulator units: oneDNN adds it before the output scales
  dnnl::memory zero_point_;
  std::vector<float> output_scales_;
  std::vector<std::pair<dnnl::memory::desc, dnnl::memory>> reordered_weights_;
  std::map<Key, Prepared> prepared_;
  size_t scratchpad_size_ = 0;
};

}  // namespace kestrova::upscaler
