/*
 * Infers the blob shapes first, then walks the layers once and adds up kernel size times plane
 * size; layers of other kinds add nothing.
 */
#include "network_cost.h"

#include "shape_inference.h"

namespace kestrova::interpolator {

double convolution_multiply_adds(const Network& network, const std::map<int, Shape>& inputs) {
  const auto shapes = infer_shapes(network, inputs);
  // Shapes that cannot be inferred give a cost of 0 rather than an error.
  if (!shapes) return 0;
  double total = 0;
  for (const Layer& layer : network.layers) {
    const auto per_pixel = [](const KernelGeometry& g) {
      return static_cast<double>(g.input_channels) * g.output_channels * g.kernel_height * g.kernel_width;
    };
    if (const auto* convolution = std::get_if<ConvolutionLayer>(&layer.parameters))
      total += per_pixel(*convolution) * static_cast<double>(shapes.value()[layer.outputs[0]].plane_size());
    // A deconvolution applies its kernel once per input pixel, a convolution once per output
    // pixel.
    if (const auto* deconvolution = std::get_if<DeconvolutionLayer>(&layer.parameters))
      total += per_pixel(*deconvolution) * static_cast<double>(shapes.value()[layer.inputs[0]].plane_size());
  }
  return total;
}

}  // namespace kestrova::interpolator
