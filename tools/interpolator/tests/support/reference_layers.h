#pragma once
// Plain, slow implementations of every layer the runner executes, written straight from what each
// layer means (ncnn's layers, RIFE's warp), on planar values: what the runner's kernels are
// checked against.

#include <functional>
#include <map>
#include <random>
#include <vector>

#include "blob.h"
#include "flow_network.h"

namespace kestrova::interpolator::testing {

// Channels x height x width values, channel planes one after the other.
struct Planes {
  Shape shape;
  std::vector<float> values;

  Planes() = default;
  explicit Planes(Shape s) : shape(s), values(s.element_count(), 0.0f) {}
  float& at(int c, int y, int x) { return values[(static_cast<size_t>(c) * shape.height + y) * shape.width + x]; }
  float at(int c, int y, int x) const { return values[(static_cast<size_t>(c) * shape.height + y) * shape.width + x]; }
};

Planes random_planes(Shape shape, unsigned seed, float low = -1.0f, float high = 1.0f);

// Between the runner's blobs and plain values.
Blob to_blob(const Planes& planes, BufferPool& pool, Layout layout = Layout::planar,
             ElementType type = ElementType::f32);
Planes from_blob(const Blob& blob);

Planes reference_convolution(const KernelGeometry& geometry, const Planes& in);
Planes reference_deconvolution(const KernelGeometry& geometry, const Planes& in);
Planes reference_interp(const InterpLayer& layer, const Planes& in);
Planes reference_crop(const CropLayer& layer, const Planes& in);
Planes reference_concat(const std::vector<const Planes*>& inputs);
Planes reference_pixel_shuffle(const PixelShuffleLayer& layer, const Planes& in);
Planes reference_binary(const BinaryOpLayer& layer, const Planes& a, const Planes* b);
Planes reference_eltwise(const EltwiseLayer& layer, const std::vector<const Planes*>& inputs);
Planes reference_relu(float slope, const Planes& in);
Planes reference_sigmoid(const Planes& in);
Planes reference_warp(const Planes& picture, const Planes& flow);

// Called with each Convolution or Deconvolution layer and the input it is about to read, which it
// may change (to see what quantizing the inputs does).
using ConvolutionInputHook = std::function<void(const Layer& layer, Planes& input)>;

// Every blob of the network, evaluated layer after layer with the functions above.
std::vector<Planes> evaluate_network(const Network& network, const std::map<int, Planes>& inputs,
                                     const ConvolutionInputHook& hook = {});

// Largest absolute difference; the shapes must agree.
float largest_difference(const Planes& a, const Planes& b);

}  // namespace kestrova::interpolator::testing
