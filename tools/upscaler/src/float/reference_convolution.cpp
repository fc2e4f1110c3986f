/*
 * Computes a convolution straight from its definition, with nested loops and no oneDNN. The input
 * must be f32 with interleaved channels, and the f32 result has the same height and width. Sums
 * are kept in double and rounded once, when stored.
 */
#include "float/reference_convolution.h"

namespace kestrova::upscaler {

Tensor reference_convolution(const Tensor& in, const ConvolutionLayer& layer) {
  const Shape is = in.shape();
  const int k = layer.kernel_size;
  const int pad = k / 2;
  Tensor out(Shape{layer.output_channels, is.height, is.width}, ElementType::f32);
  for (int y = 0; y < is.height; ++y) {
    for (int x = 0; x < is.width; ++x) {
      for (int o = 0; o < layer.output_channels; ++o) {
        double sum = layer.bias.empty() ? 0.0 : layer.bias[o];
        for (int i = 0; i < layer.input_channels; ++i) {
          for (int ky = 0; ky < k; ++ky) {
            for (int kx = 0; kx < k; ++kx) {
              const int sy = y + ky - pad;
              const int sx = x + kx - pad;
              // Skipping a sample outside the tile equals padding with zeros: with k = 3, pixel y
              // = 0 and ky = 0 give sy = -1.
              if (sy < 0 || sy >= is.height || sx < 0 || sx >= is.width) continue;
              const double value = in.f32()[(static_cast<size_t>(sy) * is.width + sx) * is.channels + i];
              // Weights are ordered by output channel, input channel, kernel row and kernel
              // column, the oihw order.
              sum += value * layer.weights[((static_cast<size_t>(o) * layer.input_channels + i) * k + ky) * k + kx];
            }
          }
        }
        // Applied after the bias and the full sum, so a total of -2 with slope 0.1 gives -0.2, and
        // plain ReLU gives 0.
        if (layer.activation != Activation::none && sum < 0)
          sum *= layer.activation == Activation::leaky_relu ? layer.activation_slope : 0.0;
        out.f32()[(static_cast<size_t>(y) * is.width + x) * layer.output_channels + o] = static_cast<float>(sum);
      }
    }
  }
  return out;
}

}  // namespace kestrova::upscaler
