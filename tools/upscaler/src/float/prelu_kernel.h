#pragma once
// One PReLU layer as its own oneDNN primitive. (Fused into the convolution as a post-op, PReLU
// makes oneDNN fall back to its slow reference convolution.)

#include <map>
#include <oneapi/dnnl/dnnl.hpp>
#include <tuple>

#include "float/tensor.h"
#include "model/layers.h"

namespace kestrova::upscaler {

class PReLUKernel {
 public:
  PReLUKernel(const PReLULayer& layer, const dnnl::engine& engine) : layer_(layer), engine_(engine) {}

  // `destination` has the shape and element type of `source`; it may be `source` itself.
  void run(dnnl::stream& stream, const Tensor& source, Tensor& destination);

 private:
  struct Prepared {
    dnnl::prelu_forward primitive;
    dnnl::memory slopes;
  };
  Prepared& prepare(Shape shape, ElementType type);

  const PReLULayer& layer_;
  dnnl::engine engine_;
  std::map<std::tuple<int, int, int, ElementType>, Prepared> prepared_;
};

}  // namespace kestrova::upscaler
