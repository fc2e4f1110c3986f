// infer_shapes: follows a frame's shape through the network, checking that each layer's inputs
// fit it.
#include <string>

#include "model/network.h"

namespace kestrova::upscaler {
namespace {

// Writes channels, height and width in that order, such as "3x64x64", for the error texts.
std::string describe(Shape shape) {
  return std::to_string(shape.channels) + "x" + std::to_string(shape.height) + "x" + std::to_string(shape.width);
}

// The longest side a blob may have: far beyond any picture the runner enlarges, and short enough
// that every size computed from it fits an int, however many enlarging layers follow each other.
constexpr int kLongestSide = 1 << 20;

// The sides arrive as floats so that the limit is tested before the conversion, which is undefined
// for values an int cannot hold. The negated comparisons also refuse NaN. Fractions are cut off: a
// height of 65 scaled by 1.5 is 97.5 and becomes 97.
Result<Shape> enlarged(const Shape& from, int channels, float height, float width) {
  if (!(height <= kLongestSide) || !(width <= kLongestSide))
    return make_error("enlarges " + describe(from) + " beyond " + std::to_string(kLongestSide) + " pixels a side");
  return Shape{channels, static_cast<int>(height), static_cast<int>(width)};
}

// A visitor with one overload per layer kind, so a new kind in the variant does not compile until
// it has a rule here. It only refers to the input shapes, which must outlive it and must not be
// empty.
struct ShapeRule {
  const std::vector<Shape>& in;

  Result<Shape> operator()(const InputLayer&) const { return in.front(); }
  Result<Shape> operator()(const SplitLayer&) const { return in.front(); }
  // Height and width pass through because read_convolution accepts nothing but stride 1 with
  // same-size padding. Supporting other convolutions there means computing the sides here.
  Result<Shape> operator()(const ConvolutionLayer& conv) const {
    if (in.front().channels != conv.input_channels)
      return make_error("expects " + std::to_string(conv.input_channels) + " input channels, gets " +
                        describe(in.front()));
    return Shape{conv.output_channels, in.front().height, in.front().width};
  }
  // Either one slope serves all channels or each channel has its own.
  Result<Shape> operator()(const PReLULayer& prelu) const {
    if (prelu.slopes.size() != 1 && prelu.slopes.size() != static_cast<size_t>(in.front().channels))
      return make_error("has " + std::to_string(prelu.slopes.size()) + " slopes for " + describe(in.front()));
    return in.front();
  }
  Result<Shape> operator()(const PixelShuffleLayer& shuffle) const {
    // Each output channel is built from factor * factor input channels, so 48x64x64 shuffled by 4
    // becomes 3x256x256.
    const int group = shuffle.factor * shuffle.factor;
    if (in.front().channels % group != 0)
      return make_error("cannot shuffle " + describe(in.front()) + " by " + std::to_string(shuffle.factor));
    const auto factor = static_cast<float>(shuffle.factor);
    return enlarged(in.front(), in.front().channels / group, static_cast<float>(in.front().height) * factor,
                    static_cast<float>(in.front().width) * factor);
  }
  Result<Shape> operator()(const InterpLayer& interp) const {
    auto out = enlarged(in.front(), in.front().channels, static_cast<float>(in.front().height) * interp.scale_y,
                        static_cast<float>(in.front().width) * interp.scale_x);
    // A scale below 1 can round a side down to zero: 64 * 0.01 = 0.64 becomes 0. The test of out
    // comes first because a failed result has no value to read.
    if (out && (out.value().height < 1 || out.value().width < 1))
      return make_error("resizes " + describe(in.front()) + " to nothing");
    return out;
  }
  // All inputs must match exactly, channels included; a one-channel input is not stretched to fit
  // the others.
  Result<Shape> same_shapes() const {
    for (const Shape& shape : in) {
      if (shape != in.front()) return make_error("combines " + describe(in.front()) + " with " + describe(shape));
    }
    return in.front();
  }
  Result<Shape> operator()(const BinaryOpLayer&) const { return same_shapes(); }
  Result<Shape> operator()(const EltwiseLayer&) const { return same_shapes(); }
  Result<Shape> operator()(const ConcatLayer&) const {
    // Channels start at 0 because the loop adds the first input too: 64 and 32 channels give 96.
    Shape out{0, in.front().height, in.front().width};
    for (const Shape& shape : in) {
      if (shape.height != out.height || shape.width != out.width)
        return make_error("concatenates " + describe(in.front()) + " with " + describe(shape));
      out.channels += shape.channels;
    }
    return out;
  }
};

}  // namespace

// One pass in layer order is enough, because connect_blobs refuses a layer that reads a blob
// before it is made. The input blob's number must be valid on entry.
Result<std::vector<Shape>> infer_shapes(const Network& network, Shape input) {
  std::vector<Shape> shapes(network.blob_names.size());
  shapes[network.input_blob] = input;
  for (const Layer& layer : network.layers) {
    std::vector<Shape> in;
    for (int blob : layer.inputs) in.push_back(shapes[blob]);
    // The Input layer reads no blob, so it is handed the frame's own shape and its rule has a
    // first input to return.
    if (in.empty()) in.push_back(input);
    auto out = std::visit(ShapeRule{in}, layer.parameters);
    if (!out) return make_error("layer \"" + layer.name + "\" (" + layer.type + ") " + out.error());
    // Every output of a layer gets the same shape, which is what the copies made by a Split need.
    for (int blob : layer.outputs) shapes[blob] = out.value();
  }
  return shapes;
}

}  // namespace kestrova::upscaler
