/*
 * Walks a network's layers in order and works out the shape of each blob from the shapes of the
 * blobs its layer reads. infer_shapes takes input sizes from the caller, passes other layers to
 * output_shape, and stores a result only after fits has bounded it, so later arithmetic starts
 * from bounded sizes. The crop, resize and convolution formulas are separate functions that
 * output_shape calls. The first layer whose inputs or result do not fit ends the walk with an
 * error naming it.
 */
#include "shape_inference.h"

#include <algorithm>
#include <cstdint>

namespace kestrova::interpolator {
namespace {

std::string text(Shape s) {
  return std::to_string(s.channels) + "x" + std::to_string(s.height) + "x" + std::to_string(s.width);
}

Error mismatch(const Layer& layer, const std::string& what) {
  return make_error("layer \"" + layer.name + "\" (" + layer.type + "): " + what);
}

// [begin, end) of an axis of `size`: negative bounds count from the end, ends past it stop there.
std::pair<int, int> resolve(int begin, int end, int size) {
  // A bound still negative after the shift is clamped to 0 below. For a size of 10, -3 and 20
  // become 7 and 10, and -12 becomes -2 and then 0.
  if (begin < 0) begin += size;
  if (end < 0) end += size;
  begin = std::clamp(begin, 0, size);
  end = std::clamp(end, 0, size);
  return {begin, end};
}

// Only the channel axis may stretch, and only from 1: 1x64x64 fits 8x64x64 in either order, but
// 4x64x64 does not, nor does any difference in height or width.
bool broadcastable(Shape a, Shape b) {
  if (a == b) return true;
  return a.height == b.height && a.width == b.width && (a.channels == 1 || b.channels == 1);
}

// `in` holds the shapes of the layer's inputs in their order. The branches index in[0], and for
// two-input layers in[1], without checking the count, so each layer must already have the inputs
// its type needs.
Result<Shape> output_shape(const Layer& layer, const std::vector<Shape>& in) {
  return std::visit(
      [&](const auto& p) -> Result<Shape> {
        using T = std::decay_t<decltype(p)>;
        // infer_shapes handles input layers before calling this function; the branch gives the
        // visitor an answer for that type as well.
        if constexpr (std::is_same_v<T, InputLayer>) {
          return mismatch(layer, "an input without a size");
        } else if constexpr (std::is_same_v<T, SplitLayer> || std::is_same_v<T, ReLULayer> ||
                             std::is_same_v<T, SigmoidLayer>) {
          return in[0];
        } else if constexpr (std::is_same_v<T, ConvolutionLayer> || std::is_same_v<T, DeconvolutionLayer>) {
          if (in[0].channels != p.input_channels)
            return mismatch(layer, "expects " + std::to_string(p.input_channels) + " channels, gets " + text(in[0]));
          const Shape out = convolved_shape(p, in[0], std::is_same_v<T, DeconvolutionLayer>);
          // convolved_shape reports a kernel larger than the padded input as 0x0, and a
          // deconvolution's padding can push a side to zero or below; both end here.
          if (out.height <= 0 || out.width <= 0) return mismatch(layer, "input " + text(in[0]) + " is too small");
          return out;
        } else if constexpr (std::is_same_v<T, InterpLayer>) {
          const Shape out = resized_shape(p, in[0]);
          // Truncation can shrink a side to nothing: 3 rows at a scale of 0.25 give 0.75, hence 0.
          if (out.height <= 0 || out.width <= 0) return mismatch(layer, "input " + text(in[0]) + " is too small");
          return out;
        } else if constexpr (std::is_same_v<T, CropLayer>) {
          auto window = crop_window(p, in[0]);
          if (!window) return mismatch(layer, window.error());
          return Shape{window.value().channel_count, window.value().row_count, window.value().column_count};
        } else if constexpr (std::is_same_v<T, ConcatLayer>) {
          // Joins along channels, so the count starts at 0 and the first input is added in the
          // loop too: 32x64x64 and 2x64x64 give 34x64x64.
          Shape out{0, in[0].height, in[0].width};
          for (const Shape& s : in) {
            if (s.height != out.height || s.width != out.width)
              return mismatch(layer, "inputs of different sizes (" + text(in[0]) + ", " + text(s) + ")");
            out.channels += s.channels;
          }
          return out;
        } else if constexpr (std::is_same_v<T, PixelShuffleLayer>) {
          // Each group of factor squared channels becomes one channel with both sides multiplied
          // by the factor: with factor 2, 16x10x20 becomes 4x20x40.
          const int group = p.factor * p.factor;
          if (in[0].channels % group != 0) return mismatch(layer, "channels not a multiple of the factor squared");
          return Shape{in[0].channels / group, in[0].height * p.factor, in[0].width * p.factor};
        } else if constexpr (std::is_same_v<T, BinaryOpLayer>) {
          // Must come before the lines below, because a scalar operand leaves no need for a second
          // input.
          if (p.with_scalar) return in[0];
          if (!broadcastable(in[0], in[1]))
            return mismatch(layer, "inputs that do not fit (" + text(in[0]) + ", " + text(in[1]) + ")");
          // The result takes the shape with more channels, as the other one is either equal or has
          // a single channel to repeat.
          return in[0].channels >= in[1].channels ? in[0] : in[1];
        } else if constexpr (std::is_same_v<T, EltwiseLayer>) {
          for (const Shape& s : in) {
            if (s != in[0]) return mismatch(layer, "inputs of different shapes (" + text(in[0]) + ", " + text(s) + ")");
          }
          return in[0];
        } else if constexpr (std::is_same_v<T, WarpLayer>) {
          // The first input is the picture and the second the flow, which needs one channel for x,
          // one for y, and a vector for each pixel.
          if (in[1].channels != 2 || in[1].height != in[0].height || in[1].width != in[0].width)
            return mismatch(layer, "a flow " + text(in[1]) + " that does not fit the picture " + text(in[0]));
          return in[0];
        }
      },
      layer.parameters);
}

}  // namespace

Result<CropWindow> crop_window(const CropLayer& crop, Shape input) {
  // The crop's bounds are ordered channels, rows, columns.
  const auto [c0, c1] = resolve(crop.begin[0], crop.end[0], input.channels);
  const auto [r0, r1] = resolve(crop.begin[1], crop.end[1], input.height);
  const auto [x0, x1] = resolve(crop.begin[2], crop.end[2], input.width);
  // Refusing empty ranges here keeps the three counts below positive.
  if (c1 <= c0 || r1 <= r0 || x1 <= x0) return make_error("the crop of " + text(input) + " is empty");
  return CropWindow{c0, c1 - c0, r0, r1 - r0, x0, x1 - x0};
}

// A fixed size applies only when both sides are given; with just one positive, both sides come
// from the scales. For example, 135 rows at a scale of 0.5 give 67.
Shape resized_shape(const InterpLayer& interp, Shape input) {
  if (interp.output_height > 0 && interp.output_width > 0)
    return {input.channels, interp.output_height, interp.output_width};
  // As ncnn computes it: the float product, truncated. Scales are at most 64 (the loader checks),
  // and sides at most 2^14, so the product fits an int.
  return {input.channels, static_cast<int>(static_cast<float>(input.height) * interp.scale_y),
          static_cast<int>(static_cast<float>(input.width) * interp.scale_x)};
}

Shape convolved_shape(const KernelGeometry& g, Shape input, bool transposed) {
  // The input span a dilated kernel covers: 3 taps at dilation 2 reach over 5 pixels.
  const int extent_y = g.dilation_y * (g.kernel_height - 1) + 1;
  const int extent_x = g.dilation_x * (g.kernel_width - 1) + 1;
  // The inverse relation: a side of 8 with stride 2, kernel 4 and padding 1 at each end gives 7 *
  // 2 + 4 - 2 = 16. The result may be zero or negative, which the caller has to check.
  if (transposed) {
    return {g.output_channels, (input.height - 1) * g.stride_y + extent_y - g.pad_top - g.pad_bottom,
            (input.width - 1) * g.stride_x + extent_x - g.pad_left - g.pad_right};
  }
  const int padded_height = input.height + g.pad_top + g.pad_bottom;
  const int padded_width = input.width + g.pad_left + g.pad_right;
  // Tested before dividing because integer division truncates toward zero: a shortfall of 1 at
  // stride 2 would give -1 / 2 + 1 = 1, a size that looks valid.
  if (padded_height < extent_y || padded_width < extent_x) return {g.output_channels, 0, 0};
  return {g.output_channels, (padded_height - extent_y) / g.stride_y + 1, (padded_width - extent_x) / g.stride_x + 1};
}

namespace {

// Each side and channel count of a blob is at most this (a 16K picture), so that no size the
// runner computes from them overflows.
constexpr std::int64_t kLargestSide = 1 << 14;

bool fits(Shape s) {
  return s.channels > 0 && s.height > 0 && s.width > 0 && s.channels <= kLargestSide && s.height <= kLargestSide &&
         s.width <= kLargestSide;
}

}  // namespace

// Layers must come after those that make their inputs, since a blob not yet reached still has its
// default shape. Blob numbers index the returned vector directly.
Result<std::vector<Shape>> infer_shapes(const Network& network, const std::map<int, Shape>& inputs) {
  std::vector<Shape> shapes(network.blob_names.size());
  for (const Layer& layer : network.layers) {
    if (std::holds_alternative<InputLayer>(layer.parameters)) {
      auto given = inputs.find(layer.outputs[0]);
      if (given == inputs.end()) return mismatch(layer, "no size given for this input");
      if (!fits(given->second)) return mismatch(layer, "an input of " + text(given->second));
      shapes[layer.outputs[0]] = given->second;
      continue;
    }
    std::vector<Shape> in;
    for (int blob : layer.inputs) in.push_back(shapes[blob]);
    auto out = output_shape(layer, in);
    // output_shape's error already names the layer, so it is passed on as it is.
    if (!out) return make_error(out.error());
    if (!fits(out.value())) return mismatch(layer, "a result of " + text(out.value()) + ", beyond what it can hold");
    // Every output of a layer gets the same shape, which is what a Split needs.
    for (int blob : layer.outputs) shapes[blob] = out.value();
  }
  return shapes;
}

}  // namespace kestrova::interpolator
