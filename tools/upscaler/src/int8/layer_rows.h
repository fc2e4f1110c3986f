#pragma once
// One int8 convolution with its epilogue, computed a few output rows at a time, the way the
// processor does it best: with the epilogue fused in, on the matrix units (amx_convolution.h) or
// the vector units (vnni_convolution.h), or through oneDNN with the epilogue as a pass over each
// stripe's sums while they are in cache (quantized_convolution_kernel.h). All give the same bytes. Calls for different
// rows may run at the same time on different threads, each with its own workspace.

#include <cstdint>
#include <memory>
#include <oneapi/dnnl/dnnl.hpp>
#include <string>

#include "float/tensor.h"
#include "int8/convolution_epilogue.h"
#include "int8/padded_activation.h"
#include "int8/quantized_convolution_kernel.h"
#include "runner/time_split.h"

namespace kestrova::upscaler {

// What one thread needs to compute rows.
struct RowWorkspace {
  dnnl::stream stream;
  AlignedBuffer scratchpad;
  AlignedBuffer sums;  // a stripe's int32 sums
  TimeSplit* time_split = nullptr;
};

class LayerRows {
 public:
  virtual ~LayerRows() = default;
  // Readies stripes of `rows` rows of a picture `width` wide; not thread-safe.
  virtual void prepare(int width, int rows) = 0;
  virtual size_t scratchpad_size() const = 0;
  // How many rows make a good piece of work (at most QuantizedSession::kStripeRows).
  virtual int rows_per_piece() const = 0;
  // Rows `rows` of the layer's output from `input` (padded by the kernel's half size): into the
  // padded activation `output` through a requantizing epilogue, or as rows.count x width x outputs
  // real values through the last convolution's.
  virtual void run(RowWorkspace& workspace, const PaddedActivation& input, RowRange rows,
                   const ConvolutionEpilogue& epilogue, const PaddedActivation& output) const = 0;
  virtual void run(RowWorkspace& workspace, const PaddedActivation& input, RowRange rows,
                   const ConvolutionEpilogue& epilogue, float* output) const = 0;
  // How it runs for stripes of this size ("matrix units, fused" or oneDNN's implementation name).
  virtual std::string implementation(int width, int rows) const = 0;
};

// Which kernels a session's convolutions may run on.
enum class Int8Kernels {
  fastest,       // the matrix units, else the vector units' fused kernel, else oneDNN
  vector_units,  // the vector units' fused kernel, else oneDNN (to test it on processors with AMX)
  onednn,        // oneDNN with the epilogue as a pass
};

// The first of `kernels` that the processor has and the layer's shape allows.
std::unique_ptr<LayerRows> make_layer_rows(const QuantizedConvolution& layer, const dnnl::engine& engine,
                                           Int8Kernels kernels);

// Bytes of int32 sums a workspace needs for stripes of `rows` rows of `width` pixels.
size_t stripe_sums_bytes(const QuantizedConvolution& layer, int width, int rows);

}  // namespace kestrova::upscaler
