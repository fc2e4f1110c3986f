#pragma once
// One int8 convolution through oneDNN (u8 activations, s8 weights, int32 sums), computed a stripe
// of rows at a time from a padded activation (padded_activation.h): each call writes the integer
// sums of some output rows, small enough to stay in the processor's cache until the epilogue
// (convolution_epilogue.h) reads them. The zero point, the dither offsets and the bias are the
// epilogue's; oneDNN only multiplies and adds, which lets it use its fastest kernels. Calls for
// different stripes may run at the same time on different threads, each with its own stream and
// scratchpad.
//
// Without VNNI, oneDNN's int8 convolutions add the products of neighbouring input channels in
// 16-bit integers that saturate (255 x 127 x 2 does not fit), so their sums are wrong wherever
// large weights meet bright inputs. There the weights are split into two halves that cannot
// saturate (each within -64..64: 255 x 64 x 2 fits), and the second convolution adds its sums to
// the first's: exact, at twice the work.

#include <cstdint>
#include <map>
#include <oneapi/dnnl/dnnl.hpp>
#include <string>
#include <tuple>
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
  // One convolution of a stripe: all the weights, or one half of them.
  struct Pass {
    dnnl::convolution_forward primitive;
    dnnl::memory weights;  // a handle sharing the reordered weights
  };
  struct Prepared {
    std::vector<Pass> passes;  // the second, if any, adds to the first's sums
    dnnl::memory::desc scratchpad;
    std::string implementation;
  };

  dnnl::memory weights_for(size_t half, const dnnl::memory::desc& desc);

  const QuantizedConvolution& layer_;
  dnnl::engine engine_;
  std::vector<std::vector<std::int8_t>> halves_;  // the split weights, when they are split
  std::vector<dnnl::memory> plain_weights_;       // the weights, or their two halves
  std::vector<std::tuple<size_t, dnnl::memory::desc, dnnl::memory>> reordered_weights_;  // by half, layout
  std::map<std::pair<int, int>, Prepared> prepared_;                                     // by width, rows
  size_t scratchpad_size_ = 0;
};

}  // namespace kestrova::upscaler
