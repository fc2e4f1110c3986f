#pragma once
// One int8 convolution through oneDNN (u8 activations, s8 weights, int32 sums), computed a stripe
// of rows at a time from a padded activation (padded_activation.h): each call writes the integer
// sums of some output rows, small enough to stay in the processor's cache until the epilogue
// (convolution_epilogue.h) reads them. The zero point, the dither offsets and the bias are the
// epilogue's; oneDNN only multiplies and adds, which lets it use its fastest kernels. Calls for
// different stripes may run at the same time on different threads, each with its own stream and
// scratchpad.

#include <cstdint>
#include <map>
#include <oneapi/dnnl/dnnl.hpp>
#include <string>
#include <utility>
#include <vector>

#include "int8/padded_activation.h"
#include "int8/quantized_network.h"

namespace kestrova::upscaler {

struct RowRange {
  int first = 0;
  int count = 0;
};

class QuantizedConvolutionKernel {
 public:
  QuantizedConvolutionKernel(const QuantizedConvolution& layer, const dnnl::engine& engine);

  // Makes the primitive for stripes of `rows` rows of a picture `width` wide. Not thread-safe:
  // prepare every stripe height before running any.
  void prepare(int width, int rows);
  // The scratchpad bytes that every prepared stripe fits in.
  size_t scratchpad_size() const { return scratchpad_size_; }

  // `input` is padded by the kernel's half size; `sums` gets rows.count x width x outputs int32.
  void run(dnnl::stream& stream, const PaddedActivation& input, RowRange rows, std::int32_t* sums,
           void* scratchpad) const;

  // oneDNN's name for the implementation of a prepared stripe ("brgconv:avx512_core_amx_int8", ...).
  std::string implementation(int width, int rows) const;

 private:
  struct Prepared {
    dnnl::convolution_forward primitive;
    dnnl::memory weights;  // a handle sharing the reordered weights
    dnnl::memory::desc scratchpad;
    std::string implementation;
  };

  dnnl::memory weights_for(const dnnl::memory::desc& desc);

  const QuantizedConvolution& layer_;
  dnnl::engine engine_;
  dnnl::memory plain_weights_;
  std::vector<std::pair<dnnl::memory::desc, dnnl::memory>> reordered_weights_;
  std::map<std::pair<int, int>, Prepared> prepared_;  // by width, rows
  size_t scratchpad_size_ = 0;
};

}  // namespace kestrova::upscaler
