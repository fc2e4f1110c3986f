#pragma once
// One Convolution layer run through oneDNN, with its activation fused. Primitives are made per
// tile size and kept; the weights are reordered once into the layout the primitive asks for.

#include <map>
#include <oneapi/dnnl/dnnl.hpp>
#include <string>
#include <tuple>

#include "float/precision.h"
#include "float/tensor.h"
#include "model/layers.h"

namespace kestrova::upscaler {

class ConvolutionKernel {
 public:
  ConvolutionKernel(const ConvolutionLayer& layer, Precision precision, const dnnl::engine& engine);

  // Reads `source` in any element type (converting it first when it isn't the compute type) and
  // writes `destination`, whose shape and element type the caller has set.
  void run(dnnl::stream& stream, const Tensor& source, Tensor& destination, BufferPool& pool);

  // oneDNN's name for the implementation chosen for this tile size ("brgconv:avx512_core", ...).
  std::string implementation(int height, int width, ElementType destination_type);

 private:
  struct Prepared {
    dnnl::convolution_forward primitive;
    dnnl::memory::desc weights_desc;
    std::string implementation;
  };
  Prepared& prepare(int height, int width, ElementType destination_type);
  const dnnl::memory& weights_for(const dnnl::memory::desc& desc);

  const ConvolutionLayer& layer_;
  dnnl::engine engine_;
  dnnl::memory::data_type compute_type_;
  dnnl::memory bias_;
  dnnl::memory reordered_weights_;
  std::map<std::tuple<int, int, ElementType>, Prepared> prepared_;
};

dnnl::memory::data_type onednn_type(ElementType type);
dnnl::memory::desc channels_last_desc(Shape shape, ElementType type);

}  // namespace kestrova::upscaler
