#pragma once
// One Convolution or Deconvolution layer run through oneDNN on channels-last blobs, with what
// follows it in the network fused in: its own activation, then optionally a residual added
// (another blob of the output's shape) and a leaky ReLU after the sum. Primitives are made per
// input size and kept; the weights are reordered once into the layout the primitive asks for.

#include <map>
#include <oneapi/dnnl/dnnl.hpp>
#include <optional>
#include <string>
#include <tuple>

#include "blob.h"
#include "flow_network.h"

namespace kestrova::interpolator {

struct FusedTail {
  bool adds_residual = false;
  std::optional<float> relu_slope;  // a ReLU after the sum (0: plain ReLU)
};

class ConvolutionKernel {
 public:
  // `compute` is the element type of the source and weights (f32 or bf16); accumulation is f32.
  ConvolutionKernel(const KernelGeometry& geometry, bool transposed, ElementType compute, FusedTail tail,
                    const dnnl::engine& engine);

  // `source` is channels-last in the compute type; `residual` (when the tail adds one) and
  // `destination` are channels-last of the output shape, f32 or bf16.
  void run(dnnl::stream& stream, const Blob& source, const Blob* residual, const Blob& destination);

  // oneDNN's name for the implementation it chose for this size ("brgconv:avx512_core_amx", ...).
  std::string implementation(Shape input, ElementType destination_type, ElementType residual_type);

  ElementType compute_type() const { return compute_; }
  const KernelGeometry& geometry() const { return geometry_; }
  bool transposed() const { return transposed_; }

 private:
  struct Prepared {
    dnnl::primitive primitive;
    dnnl::memory::desc weights_desc;
    std::string implementation;
  };
  Prepared& prepare(Shape input, ElementType destination_type, ElementType residual_type);
  const dnnl::memory& weights_for(const dnnl::memory::desc& desc);

  const KernelGeometry& geometry_;
  bool transposed_;
  ElementType compute_;
  FusedTail tail_;
  dnnl::engine engine_;
  dnnl::memory bias_;
  dnnl::memory reordered_weights_;
  std::map<std::tuple<int, int, ElementType, ElementType>, Prepared> prepared_;
};

dnnl::memory::desc channels_last_desc(Shape shape, ElementType type);

}  // namespace kestrova::interpolator
