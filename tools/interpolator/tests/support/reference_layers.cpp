/*
 * Computes each layer's result with plain loops over planar floats, as a yardstick for the
 * runner's kernels. evaluate_network walks a network in layer order, picks the matching reference
 * function by parameter type and keeps each result under its blob number for later layers. to_blob
 * and from_blob carry values to and from the runner's memory layouts, and largest_difference
 * compares two results. The output sizes of convolutions, resizes and crops come from
 * shape_inference.h, so there only the values are worked out independently.
 */
#include "reference_layers.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "layout_kernels.h"
#include "shape_inference.h"

namespace kestrova::interpolator::testing {
namespace {

// Applied last, once the bias is in the sum. The slope is read only for leaky_relu.
float activate(const KernelGeometry& g, float value) {
  switch (g.activation) {
    case Activation::none:
      return value;
    case Activation::relu:
      return std::max(value, 0.0f);
    case Activation::leaky_relu:
      return value > 0 ? value : value * g.activation_slope;
  }
  return value;
}

// Weights lie by output channel, input channel, kernel row and kernel column, for convolution and
// deconvolution alike. With 2 inputs and a 3x3 kernel, output 1, input 0, row 2, column 1 is ((1 *
// 2 + 0) * 3 + 2) * 3 + 1 = 25.
float weight(const KernelGeometry& g, int out, int in, int ky, int kx) {
  return g.weights[((static_cast<size_t>(out) * g.input_channels + in) * g.kernel_height + ky) * g.kernel_width + kx];
}

// ncnn's bilinear sampling position along one axis: input pixel and the weight of the next one.
std::pair<int, float> bilinear_tap(int d, int input, int output, bool align_corners) {
  // Pixel centres are lined up, hence the two halves. Going from 4 to 8 pixels, d = 3 gives 3.5 *
  // 0.5 - 0.5 = 1.25, so pixel 1 with weight 0.25 for pixel 2; d = 0 gives -0.25 and is held at
  // pixel 0.
  double scale = static_cast<double>(input) / output;
  float f = static_cast<float>((d + 0.5) * scale - 0.5);
  // Here the first and last pixels of both sides coincide instead. A single output pixel would
  // divide by zero, so it takes position 0.
  if (align_corners) {
    scale = output > 1 ? static_cast<double>(input - 1) / (output - 1) : 0.0;
    f = static_cast<float>(d * scale);
  }
  int s = static_cast<int>(std::floor(f));
  f -= static_cast<float>(s);
  if (s < 0) return {0, 0.0f};
  // The last pixel is expressed as the full weight on the neighbour of the one before it, which
  // keeps the pair inside the picture. A side of one pixel has no such pair and uses pixel 0
  // alone.
  if (s >= input - 1) return input > 1 ? std::pair{input - 2, 1.0f} : std::pair{0, 0.0f};
  return {s, f};
}

}  // namespace

// The same shape, seed and range give the same values again, so a failing comparison can be
// repeated.
Planes random_planes(Shape shape, unsigned seed, float low, float high) {
  Planes planes(shape);
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> value(low, high);
  for (float& v : planes.values) v = value(generator);
  return planes;
}

// The values go into a planar blob first, and a channels-last blob is packed from that. The
// element type matters only for the packed form; a planar result ignores it.
Blob to_blob(const Planes& planes, BufferPool& pool, Layout layout, ElementType type) {
  Blob planar = make_planar(pool, planes.shape);
  for (int c = 0; c < planes.shape.channels; ++c)
    std::copy_n(planes.values.begin() + static_cast<std::ptrdiff_t>(c * planes.shape.plane_size()),
                planes.shape.plane_size(), planar.planes[c]);
  if (layout == Layout::planar) return planar;
  Blob packed = make_channels_last(pool, planes.shape, type);
  pack_channels_last(planar, packed);
  return packed;
}

Planes from_blob(const Blob& blob) {
  Planes planes(blob.shape);
  const Shape s = blob.shape;
  for (int c = 0; c < s.channels; ++c) {
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        // Channels-last keeps a pixel's channels side by side: with 3 channels, channel 2 of pixel
        // 5 is value 5 * 3 + 2 = 17. A planar blob needs just the pixel number within its plane.
        // Packed values that are not f32 are read as bfloat16 and widened.
        const size_t pixel = static_cast<size_t>(y) * s.width + x;
        float value = 0;
        if (blob.layout == Layout::planar)
          value = blob.planes[c][pixel];
        else if (blob.type == ElementType::f32)
          value = blob.f32()[pixel * s.channels + c];
        else
          value = bfloat16_to_float(blob.bf16()[pixel * s.channels + c]);
        planes.at(c, y, x) = value;
      }
    }
  }
  return planes;
}

// Gathers, for each output value, the inputs under the kernel. The sum runs in double and is
// rounded to float once, before the activation, so that the order of adding hardly matters.
Planes reference_convolution(const KernelGeometry& g, const Planes& in) {
  Planes out(convolved_shape(g, in.shape, false));
  for (int o = 0; o < out.shape.channels; ++o) {
    for (int y = 0; y < out.shape.height; ++y) {
      for (int x = 0; x < out.shape.width; ++x) {
        double sum = g.bias.empty() ? 0.0 : g.bias[o];
        for (int i = 0; i < g.input_channels; ++i) {
          for (int ky = 0; ky < g.kernel_height; ++ky) {
            for (int kx = 0; kx < g.kernel_width; ++kx) {
              const int sy = y * g.stride_y - g.pad_top + ky * g.dilation_y;
              const int sx = x * g.stride_x - g.pad_left + kx * g.dilation_x;
              // Leaving out positions beyond the edge amounts to padding with zeros. With a top
              // padding of 1 and stride 1, output row 0 starts at input row -1, which adds
              // nothing.
              if (sy < 0 || sx < 0 || sy >= in.shape.height || sx >= in.shape.width) continue;
              sum += static_cast<double>(in.at(i, sy, sx)) * weight(g, o, i, ky, kx);
            }
          }
        }
        out.at(o, y, x) = activate(g, static_cast<float>(sum));
      }
    }
  }
  return out;
}

// Works the other way round from the convolution: each input value is spread over the outputs its
// kernel reaches. Bias and activation have to wait until all contributions are in.
Planes reference_deconvolution(const KernelGeometry& g, const Planes& in) {
  // The full scattered result, then the padding cut off.
  const int full_height = (in.shape.height - 1) * g.stride_y + g.dilation_y * (g.kernel_height - 1) + 1;
  const int full_width = (in.shape.width - 1) * g.stride_x + g.dilation_x * (g.kernel_width - 1) + 1;
  // Large enough for every scattered value, so the loops need no bounds check. An input side of 4
  // with stride 2 and kernel 4 gives 3 * 2 + 3 + 1 = 10; a padding of 1 at both ends leaves 8.
  std::vector<double> full(static_cast<size_t>(g.output_channels) * full_height * full_width, 0.0);
  for (int o = 0; o < g.output_channels; ++o) {
    for (int y = 0; y < in.shape.height; ++y) {
      for (int x = 0; x < in.shape.width; ++x) {
        for (int i = 0; i < g.input_channels; ++i) {
          for (int ky = 0; ky < g.kernel_height; ++ky) {
            for (int kx = 0; kx < g.kernel_width; ++kx) {
              const int oy = y * g.stride_y + ky * g.dilation_y, ox = x * g.stride_x + kx * g.dilation_x;
              // Adds rather than assigns, because neighbouring inputs overlap wherever the kernel
              // is wider than the stride.
              full[(static_cast<size_t>(o) * full_height + oy) * full_width + ox] +=
                  static_cast<double>(in.at(i, y, x)) * weight(g, o, i, ky, kx);
            }
          }
        }
      }
    }
  }
  Planes out(convolved_shape(g, in.shape, true));
  for (int o = 0; o < out.shape.channels; ++o) {
    for (int y = 0; y < out.shape.height; ++y) {
      for (int x = 0; x < out.shape.width; ++x) {
        // Skips the top and left padding: with a padding of 1, output row 0 is row 1 of the full
        // result. What is cut at the bottom and right follows from the output shape, which must
        // fit in what remains.
        const double sum = full[(static_cast<size_t>(o) * full_height + y + g.pad_top) * full_width + x + g.pad_left];
        out.at(o, y, x) = activate(g, static_cast<float>(sum + (g.bias.empty() ? 0.0 : g.bias[o])));
      }
    }
  }
  return out;
}

// Resizes each channel on its own, taking a single source pixel in nearest mode and otherwise
// mixing four.
Planes reference_interp(const InterpLayer& layer, const Planes& in) {
  Planes out(resized_shape(layer, in.shape));
  const int ih = in.shape.height, iw = in.shape.width, oh = out.shape.height, ow = out.shape.width;
  for (int c = 0; c < out.shape.channels; ++c) {
    for (int y = 0; y < oh; ++y) {
      for (int x = 0; x < ow; ++x) {
        if (layer.mode == ResizeMode::nearest) {
          // Rounds down, without centring: from 8 to 12 rows, row 5 reads 5 * 0.667 = 3.33, so row
          // 3. The ratio is formed first and in float; another order or precision could tip a
          // position that falls near a whole number into the next pixel. The minimum keeps such
          // rounding inside the picture.
          const int sy = std::min(
              static_cast<int>(static_cast<float>(y) * (static_cast<float>(ih) / static_cast<float>(oh))), ih - 1);
          const int sx = std::min(
              static_cast<int>(static_cast<float>(x) * (static_cast<float>(iw) / static_cast<float>(ow))), iw - 1);
          out.at(c, y, x) = in.at(c, sy, sx);
          continue;
        }
        const auto [sy, fy] = bilinear_tap(y, ih, oh, layer.align_corners);
        const auto [sx, fx] = bilinear_tap(x, iw, ow, layer.align_corners);
        // Takes effect only for a side of one pixel, where the neighbour is the pixel itself;
        // bilinear_tap otherwise returns a position with a neighbour.
        const int sy1 = std::min(sy + 1, ih - 1), sx1 = std::min(sx + 1, iw - 1);
        const float top = in.at(c, sy, sx) * (1 - fx) + in.at(c, sy, sx1) * fx;
        const float bottom = in.at(c, sy1, sx) * (1 - fx) + in.at(c, sy1, sx1) * fx;
        out.at(c, y, x) = top * (1 - fy) + bottom * fy;
      }
    }
  }
  return out;
}

Planes reference_crop(const CropLayer& layer, const Planes& in) {
  // The window holds starts and counts for all three axes, so the loops only add an offset. The
  // crop must be valid for this shape, as the result is unwrapped without a check.
  const CropWindow w = crop_window(layer, in.shape).value();
  Planes out({w.channel_count, w.row_count, w.column_count});
  for (int c = 0; c < w.channel_count; ++c) {
    for (int y = 0; y < w.row_count; ++y) {
      for (int x = 0; x < w.column_count; ++x)
        out.at(c, y, x) = in.at(c + w.channel_begin, y + w.row_begin, x + w.column_begin);
    }
  }
  return out;
}

// Joins along the channels. Planes lie one after the other, so copying whole inputs end to end is
// enough. There must be at least one input, and all must share the first one's height and width.
Planes reference_concat(const std::vector<const Planes*>& inputs) {
  Shape shape = inputs[0]->shape;
  shape.channels = 0;
  for (const Planes* in : inputs) shape.channels += in->shape.channels;
  Planes out(shape);
  size_t at = 0;
  for (const Planes* in : inputs) {
    std::copy(in->values.begin(), in->values.end(), out.values.begin() + static_cast<std::ptrdiff_t>(at));
    at += in->values.size();
  }
  return out;
}

Planes reference_pixel_shuffle(const PixelShuffleLayer& layer, const Planes& in) {
  const int f = layer.factor;
  Planes out({in.shape.channels / (f * f), in.shape.height * f, in.shape.width * f});
  for (int c = 0; c < out.shape.channels; ++c) {
    for (int y = 0; y < out.shape.height; ++y) {
      for (int x = 0; x < out.shape.width; ++x) {
        const int dy = y % f, dx = x % f;
        // The two orders differ in whether the f * f values of one output channel are neighbours
        // or lie a full set of output channels apart. With f = 2 and 6 output channels, channel 3
        // at an odd row and even column (dy = 1, dx = 0) reads channel 3 * 4 + 2 = 14 if
        // channel_major, else 2 * 6 + 3 = 15.
        const int source = layer.channel_major ? c * f * f + dy * f + dx : (dy * f + dx) * out.shape.channels + c;
        out.at(c, y, x) = in.at(source, y / f, x / f);
      }
    }
  }
  return out;
}

// A null b means that the layer's scalar is the second operand.
Planes reference_binary(const BinaryOpLayer& layer, const Planes& a, const Planes* b) {
  Shape shape = a.shape;
  // The operand with more channels sets the result's shape, so either one may be the
  // single-channel side. Height and width are taken to be equal.
  if (b && b->shape.channels > shape.channels) shape = b->shape;
  Planes out(shape);
  for (int c = 0; c < shape.channels; ++c) {
    for (int y = 0; y < shape.height; ++y) {
      for (int x = 0; x < shape.width; ++x) {
        // A single channel is reused for each output channel, as when a mask weighs a picture of
        // three.
        const float u = a.at(a.shape.channels == 1 ? 0 : c, y, x);
        const float v = b ? b->at(b->shape.channels == 1 ? 0 : c, y, x) : layer.scalar;
        float r = 0;
        switch (layer.operation) {
          case BinaryOperation::add:
            r = u + v;
            break;
          case BinaryOperation::subtract:
            r = u - v;
            break;
          case BinaryOperation::multiply:
            r = u * v;
            break;
          case BinaryOperation::divide:
            r = u / v;
            break;
          case BinaryOperation::maximum:
            r = std::max(u, v);
            break;
          case BinaryOperation::minimum:
            r = std::min(u, v);
            break;
          // The reversed forms put the second operand first: with a scalar of 1 this gives 1 - u,
          // the complement of a mask.
          case BinaryOperation::reverse_subtract:
            r = v - u;
            break;
          case BinaryOperation::reverse_divide:
            r = v / u;
            break;
        }
        out.at(c, y, x) = r;
      }
    }
  }
  return out;
}

Planes reference_eltwise(const EltwiseLayer& layer, const std::vector<const Planes*>& inputs) {
  Planes out(inputs[0]->shape);
  for (size_t i = 0; i < out.values.size(); ++i) {
    // A sum starts at zero so that the first input gets its coefficient too. Product and maximum
    // start from the first input, which the loop then passes over; otherwise a product would count
    // it twice.
    float r = layer.operation == EltwiseOperation::sum ? 0.0f : inputs[0]->values[i];
    for (size_t k = 0; k < inputs.size(); ++k) {
      const float v = inputs[k]->values[i];
      if (layer.operation == EltwiseOperation::sum)
        r += v * (layer.coefficients.empty() ? 1.0f : layer.coefficients[k]);
      else if (k > 0)
        r = layer.operation == EltwiseOperation::product ? r * v : std::max(r, v);
    }
    out.values[i] = r;
  }
  return out;
}

// A slope of 0 makes this the plain ReLU.
Planes reference_relu(float slope, const Planes& in) {
  Planes out(in.shape);
  for (size_t i = 0; i < in.values.size(); ++i) out.values[i] = in.values[i] > 0 ? in.values[i] : in.values[i] * slope;
  return out;
}

// Computed in double and rounded once. A very negative input makes the exponential infinite, and
// the quotient then comes out as 0.
Planes reference_sigmoid(const Planes& in) {
  Planes out(in.shape);
  for (size_t i = 0; i < in.values.size(); ++i)
    out.values[i] = static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(in.values[i]))));
  return out;
}

// RIFE's warp as its runner writes it, pixel by pixel.
Planes reference_warp(const Planes& picture, const Planes& flow) {
  const int w = picture.shape.width, h = picture.shape.height;
  Planes out(picture.shape);
  for (int c = 0; c < picture.shape.channels; ++c) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Flow channel 0 shifts across and channel 1 down, both in pixels of the picture, so the
        // flow must cover the picture's height and width.
        const float sample_x = static_cast<float>(x) + flow.at(0, y, x);
        const float sample_y = static_cast<float>(y) + flow.at(1, y, x);
        int x0 = static_cast<int>(std::floor(sample_x)), y0 = static_cast<int>(std::floor(sample_y));
        // The neighbours are taken before the clamping. At -2.5 both columns then clamp to 0; a
        // neighbour taken from the clamped column would be 1 and pull in a second pixel.
        int x1 = x0 + 1, y1 = y0 + 1;
        x0 = std::min(std::max(x0, 0), w - 1);
        y0 = std::min(std::max(y0, 0), h - 1);
        x1 = std::min(std::max(x1, 0), w - 1);
        y1 = std::min(std::max(y1, 0), h - 1);
        // Measured from the clamped position, so outside the picture the weight leaves 0..1: at
        // -2.5 it is -2.5. Both taps are the same edge pixel there, and the weights 3.5 and -2.5
        // add up to 1, which gives that pixel back apart from rounding.
        const float alpha = sample_x - static_cast<float>(x0), beta = sample_y - static_cast<float>(y0);
        const float v4 = picture.at(c, y0, x0) * (1 - alpha) + picture.at(c, y0, x1) * alpha;
        const float v5 = picture.at(c, y1, x0) * (1 - alpha) + picture.at(c, y1, x1) * alpha;
        out.at(c, y, x) = v4 * (1 - beta) + v5 * beta;
      }
    }
  }
  return out;
}

std::vector<Planes> evaluate_network(const Network& network, const std::map<int, Planes>& inputs,
                                     const ConvolutionInputHook& hook) {
  // Sized once, before the loop, so the pointers the layers take into it stay valid. Blobs that no
  // layer writes stay empty.
  std::vector<Planes> blobs(network.blob_names.size());
  for (const Layer& layer : network.layers) {
    std::vector<const Planes*> in;
    // Relies on the layer order: a blob has to be written by an earlier layer before it is read
    // here.
    for (int blob : layer.inputs) in.push_back(&blobs[blob]);
    std::visit(
        [&](const auto& p) {
          using T = std::decay_t<decltype(p)>;
          Planes out;
          if constexpr (std::is_same_v<T, InputLayer>) {
            // The caller's inputs are keyed by the number of the blob the Input layer writes; a
            // missing one throws.
            out = inputs.at(layer.outputs[0]);
          } else if constexpr (std::is_same_v<T, SplitLayer>) {
            out = *in[0];
          } else if constexpr (std::is_same_v<T, ConvolutionLayer> || std::is_same_v<T, DeconvolutionLayer>) {
            // A copy, so that what the hook changes reaches this layer alone and not the stored
            // blob, which is also returned.
            Planes input = *in[0];
            if (hook) hook(layer, input);
            out = std::is_same_v<T, ConvolutionLayer> ? reference_convolution(p, input)
                                                      : reference_deconvolution(p, input);
          } else if constexpr (std::is_same_v<T, InterpLayer>) {
            out = reference_interp(p, *in[0]);
          } else if constexpr (std::is_same_v<T, CropLayer>) {
            out = reference_crop(p, *in[0]);
          } else if constexpr (std::is_same_v<T, ConcatLayer>) {
            out = reference_concat(in);
          } else if constexpr (std::is_same_v<T, PixelShuffleLayer>) {
            out = reference_pixel_shuffle(p, *in[0]);
          } else if constexpr (std::is_same_v<T, BinaryOpLayer>) {
            // The second input exists only without a scalar, so it must not be looked up
            // otherwise.
            out = reference_binary(p, *in[0], p.with_scalar ? nullptr : in[1]);
          } else if constexpr (std::is_same_v<T, EltwiseLayer>) {
            out = reference_eltwise(p, in);
          } else if constexpr (std::is_same_v<T, ReLULayer>) {
            out = reference_relu(p.slope, *in[0]);
          } else if constexpr (std::is_same_v<T, SigmoidLayer>) {
            out = reference_sigmoid(*in[0]);
          } else if constexpr (std::is_same_v<T, WarpLayer>) {
            out = reference_warp(*in[0], *in[1]);
          }
          // Each output gets its own copy, which is all a Split needs. A new layer type needs a
          // branch above, or its outputs are stored as empty Planes.
          for (int blob : layer.outputs) blobs[blob] = out;
        },
        layer.parameters);
  }
  return blobs;
}

// Compares value by value at the same index, which means the same channel and pixel only when the
// shapes agree; hence the exception. Planes without values give 0.
float largest_difference(const Planes& a, const Planes& b) {
  if (a.shape != b.shape) throw std::invalid_argument("shapes differ");
  float largest = 0;
  for (size_t i = 0; i < a.values.size(); ++i) {
    if (a.values[i] == b.values[i]) continue;  // infinities of one sign too
    const float d = std::fabs(a.values[i] - b.values[i]);
    if (!(d <= largest)) largest = d;  // an undefined difference counts as the largest
  }
  return largest;
}

}  // namespace kestrova::interpolator::testing
