/*
 * Turns a parsed layer list and a weight stream into a Network that is ready to run, or into an
 * error text. The blobs are connected first, then each layer's parameters are read in file order,
 * because the weight reader only moves forward and has no index to find a layer's data by. Two
 * checks close the build: the weight data must be used up exactly, and a probe shape sent through
 * the network must come out as a larger RGB picture, which also yields the scale. The first
 * failure ends the load, so no partly filled Network is returned.
 */
#include "model/network_loader.h"

#include <cstdint>
#include <map>
#include <set>

namespace kestrova::upscaler {
namespace {

// ncnn parameter ids of the layers we read.
namespace convolution_id {
// These are the ids after the parser has mapped array ids back. The activation parameters, for
// example, are written as -23310 in the file and found here under -23300 - (-23310) = 10.
constexpr int output_channels = 0, kernel_w = 1, dilation_w = 2, stride_w = 3, pad_left = 4, bias_term = 5,
              weight_size = 6, int8_scale_term = 8, activation_type = 9, activation_params = 10, kernel_h = 11,
              dilation_h = 12, stride_h = 13, pad_top = 14, pad_right = 15, pad_bottom = 16, dynamic_weight = 19;
}

// The most a single PixelShuffle or Interp layer may enlarge by: real models use 2 and 4.
constexpr int kLargestLayerFactor = 16;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

Error layer_error(const LayerDeclaration& layer, const std::string& problem) {
  return make_error("layer " + quoted(layer.name) + " (" + layer.type + "): " + problem);
}

// Reads the kernel and then the optional bias, the order in which they lie in the weight file. All
// parameter checks come before the first read, because weight_size decides how many bytes are
// taken and every later layer depends on the reader's position.
Result<LayerParameters> read_convolution(const LayerDeclaration& layer, WeightReader& weights) {
  namespace id = convolution_id;
  const auto& p = layer.params;
  ConvolutionLayer conv;
  conv.output_channels = p.get_int(id::output_channels, 0);
  conv.kernel_size = p.get_int(id::kernel_w, 0);
  const int kernel_h = p.get_int(id::kernel_h, conv.kernel_size);
  const int pad = p.get_int(id::pad_left, 0);
  // Same-size padding is half the kernel rounded down: 1 for a kernel of 3, 2 for a kernel of 5.
  // An even kernel has no such symmetric padding. Absent top, right and bottom values fall back to
  // the left one, and an absent kernel height falls back to the width. ShapeRule relies on this
  // test when it passes height and width through unchanged.
  const bool same_size = kernel_h == conv.kernel_size && conv.kernel_size % 2 == 1 && p.get_int(id::stride_w, 1) == 1 &&
                         p.get_int(id::stride_h, 1) == 1 && p.get_int(id::dilation_w, 1) == 1 &&
                         p.get_int(id::dilation_h, 1) == 1 && pad == conv.kernel_size / 2 &&
                         p.get_int(id::pad_top, pad) == pad && p.get_int(id::pad_right, pad) == pad &&
                         p.get_int(id::pad_bottom, pad) == pad;
  if (conv.output_channels <= 0 || conv.kernel_size <= 0 || !same_size)
    return layer_error(layer, "only square odd kernels with stride 1, dilation 1 and same-size padding are supported");
  if (p.get_int(id::int8_scale_term, 0) != 0 || p.get_int(id::dynamic_weight, 0) != 0)
    return layer_error(layer, "quantized or dynamic weights are not supported");
  const int weight_size = p.get_int(id::weight_size, 0);
  // The file does not state the input channels, so they are derived from the weight count. With 64
  // outputs and a 3x3 kernel, one input channel takes 64 * 3 * 3 = 576 weights, so a weight size
  // of 1728 means 3 input channels. The product is formed in 64 bits because it can exceed an int.
  const std::int64_t per_input = std::int64_t{conv.output_channels} * conv.kernel_size * conv.kernel_size;
  // Zero needs its own test: it would pass the remainder check and give a layer without input
  // channels.
  if (weight_size <= 0 || weight_size % per_input != 0) return layer_error(layer, "inconsistent weight size");
  conv.input_channels = static_cast<int>(weight_size / per_input);

  switch (p.get_int(id::activation_type, 0)) {
    case 0:
      conv.activation = Activation::none;
      break;
    case 1:
      conv.activation = Activation::relu;
      break;
    case 2: {
      conv.activation = Activation::leaky_relu;
      auto params = p.get_floats(id::activation_params);
      // Without a stored slope the negative side is multiplied by 0, which makes the layer act
      // like a plain ReLU.
      conv.activation_slope = params.empty() ? 0.0f : params.front();
      break;
    }
    default:
      return layer_error(layer, "unsupported activation type " + std::to_string(p.get_int(id::activation_type, 0)));
  }

  // The kernel carries a type tag and may be stored as halves, while the bias below is always
  // untagged 32-bit floats. Swapping the two read calls would take the tag for data.
  auto kernel = weights.read_tagged(static_cast<size_t>(weight_size), "the weights of layer " + quoted(layer.name));
  if (!kernel) return make_error(kernel.error());
  conv.weights = std::move(kernel).value();
  if (p.get_int(id::bias_term, 0) != 0) {
    auto bias = weights.read_raw(static_cast<size_t>(conv.output_channels), "the bias of layer " + quoted(layer.name));
    if (!bias) return make_error(bias.error());
    conv.bias = std::move(bias).value();
  }
  return LayerParameters{std::move(conv)};
}

// Parameter 0 is the number of slopes. Whether that number suits the channels is not known yet;
// infer_shapes checks it once the incoming shape is known.
Result<LayerParameters> read_prelu(const LayerDeclaration& layer, WeightReader& weights) {
  const int count = layer.params.get_int(0, 0);
  if (count <= 0) return layer_error(layer, "no slopes");
  auto slopes = weights.read_raw(static_cast<size_t>(count), "the slopes of layer " + quoted(layer.name));
  if (!slopes) return make_error(slopes.error());
  return LayerParameters{PReLULayer{std::move(slopes).value()}};
}

Result<LayerParameters> read_pixel_shuffle(const LayerDeclaration& layer) {
  // An absent factor reads as 1, which leaves the shape as it is. The second value is true when
  // parameter 1 is absent or zero.
  PixelShuffleLayer shuffle{layer.params.get_int(0, 1), layer.params.get_int(1, 0) == 0};
  // The upper bound also keeps factor * factor, which ShapeRule computes as an int, at 256 or
  // less.
  if (shuffle.factor < 1 || shuffle.factor > kLargestLayerFactor) return layer_error(layer, "invalid upscale factor");
  return LayerParameters{shuffle};
}

// Parameter 1 scales the height and parameter 2 the width, each 1 when absent. An absent resize
// type reads as 0 and is refused by the default case.
Result<LayerParameters> read_interp(const LayerDeclaration& layer) {
  const auto& p = layer.params;
  InterpLayer interp;
  switch (p.get_int(0, 0)) {
    case 1:
      interp.mode = ResizeMode::nearest;
      break;
    case 3:
      interp.mode = ResizeMode::bicubic;
      break;
    default:
      return layer_error(layer, "unsupported resize type " + std::to_string(p.get_int(0, 0)));
  }
  interp.scale_y = p.get_float(1, 1);
  interp.scale_x = p.get_float(2, 1);
  if (p.get_int(3, 0) != 0 || p.get_int(4, 0) != 0 || p.get_int(5, 0) != 0 || p.get_int(6, 0) != 0)
    return layer_error(layer, "only resizing by a scale factor without corner alignment is supported");
  // Also refuses infinities and numbers beyond any int, which the whole-factor test below could not take.
  const auto usable = [](float scale) { return scale > 0 && scale <= static_cast<float>(kLargestLayerFactor); };
  if (!usable(interp.scale_y) || !usable(interp.scale_x)) return layer_error(layer, "invalid scale");
  // A factor is whole when cutting off its fraction changes nothing: 2.0 stays 2.0 and passes,
  // while 1.5 becomes 1.0 and is refused. Bicubic resizing may keep fractional factors.
  if (interp.mode == ResizeMode::nearest && (interp.scale_y != static_cast<float>(static_cast<int>(interp.scale_y)) ||
                                             interp.scale_x != static_cast<float>(static_cast<int>(interp.scale_x))))
    return layer_error(layer, "nearest resizing needs whole scale factors");
  return LayerParameters{interp};
}

Result<LayerParameters> read_binary_op(const LayerDeclaration& layer) {
  if (layer.params.get_int(1, 0) != 0) return layer_error(layer, "operations with a scalar are not supported");
  // The count is checked here because read_layer leaves BinaryOp out of its general test for one
  // input and one output.
  if (layer.bottoms.size() != 2) return layer_error(layer, "needs two inputs");
  switch (layer.params.get_int(0, 0)) {
    case 0:
      return LayerParameters{BinaryOpLayer{BinaryOperation::add}};
    case 1:
      return LayerParameters{BinaryOpLayer{BinaryOperation::subtract}};
    case 2:
      return LayerParameters{BinaryOpLayer{BinaryOperation::multiply}};
    case 4:
      return LayerParameters{BinaryOpLayer{BinaryOperation::maximum}};
    case 5:
      return LayerParameters{BinaryOpLayer{BinaryOperation::minimum}};
    default:
      return layer_error(layer, "unsupported operation " + std::to_string(layer.params.get_int(0, 0)));
  }
}

// Coefficients are optional. An empty list means that none were given; otherwise there must be
// exactly one per input, so three inputs with two coefficients are refused.
Result<LayerParameters> read_eltwise(const LayerDeclaration& layer) {
  EltwiseLayer eltwise;
  switch (layer.params.get_int(0, 0)) {
    case 0:
      eltwise.operation = EltwiseOperation::product;
      break;
    case 1:
      eltwise.operation = EltwiseOperation::sum;
      break;
    case 2:
      eltwise.operation = EltwiseOperation::maximum;
      break;
    default:
      return layer_error(layer, "unsupported operation " + std::to_string(layer.params.get_int(0, 0)));
  }
  eltwise.coefficients = layer.params.get_floats(1);
  if (layer.bottoms.size() < 2) return layer_error(layer, "needs at least two inputs");
  if (!eltwise.coefficients.empty() && eltwise.coefficients.size() != layer.bottoms.size())
    return layer_error(layer, "needs one coefficient per input");
  return LayerParameters{std::move(eltwise)};
}

// Picks the reader for a layer by its type name. Only the convolution and PReLU readers get the
// weight reader, so the other kinds cannot move its position.
Result<LayerParameters> read_layer(const LayerDeclaration& layer, WeightReader& weights) {
  static const std::set<std::string> known_types = {"Input",  "Split",    "Convolution", "PReLU", "PixelShuffle",
                                                    "Interp", "BinaryOp", "Eltwise",     "Concat"};
  const std::string& type = layer.type;
  // Unknown types must stop here, since the end of this function treats whatever is left as a
  // Concat. A type added to the set therefore also needs its own branch below.
  if (!known_types.contains(type))
    return make_error("unsupported layer type " + quoted(type) + " in layer " + quoted(layer.name));
  const bool single_input = layer.bottoms.size() == 1;
  // Input returns before the tests on input counts because it normally has no bottoms. Its single
  // output is checked in connect_blobs.
  if (type == "Input") return LayerParameters{InputLayer{}};
  if (type == "Split") {
    if (!single_input) return layer_error(layer, "needs one input");
    return LayerParameters{SplitLayer{}};
  }
  if (type != "BinaryOp" && type != "Eltwise" && type != "Concat" && (!single_input || layer.tops.size() != 1))
    return layer_error(layer, "needs one input and one output");
  if (type == "Convolution") return read_convolution(layer, weights);
  if (type == "PReLU") return read_prelu(layer, weights);
  if (type == "PixelShuffle") return read_pixel_shuffle(layer);
  if (type == "Interp") return read_interp(layer);
  if (type == "BinaryOp") return read_binary_op(layer);
  if (type == "Eltwise") return read_eltwise(layer);
  // Only Concat reaches this point. Axis 0 is the channel axis, and an absent axis reads as 0.
  if (layer.params.get_int(0, 0) != 0) return layer_error(layer, "only concatenation along channels is supported");
  // ShapeRule looks at the first input without testing for one, so an empty list must not get
  // through.
  if (layer.bottoms.empty()) return layer_error(layer, "needs inputs");
  return LayerParameters{ConcatLayer{}};
}

// Checks that every blob is produced once and before it is used, and finds the network's input
// (the Input layer's blob) and output (the one blob nobody consumes).
Status connect_blobs(const ParamFile& params, Network& network) {
  std::map<std::string, int> blob_numbers;
  std::set<int> consumed;
  for (const LayerDeclaration& declaration : params.layers) {
    // One Layer is added per declaration, so both lists share their indices, and build_network
    // uses this to fill in the parameters. The reference is good only for this round, as the next
    // emplace_back may move the layers.
    Layer& layer = network.layers.emplace_back();
    layer.type = declaration.type;
    layer.name = declaration.name;
    // Inputs are resolved before the layer's own outputs are registered, so a layer cannot read a
    // blob that it makes itself.
    for (const std::string& bottom : declaration.bottoms) {
      auto found = blob_numbers.find(bottom);
      if (found == blob_numbers.end())
        return make_error("layer " + quoted(declaration.name) + " reads blob " + quoted(bottom) + " before it is made");
      layer.inputs.push_back(found->second);
      consumed.insert(found->second);
    }
    for (const std::string& top : declaration.tops) {
      if (blob_numbers.contains(top)) return make_error("blob " + quoted(top) + " is made twice");
      // A blob's number is its index in blob_names, so it must be taken before the name is
      // appended: the first blob gets 0, the second 1. infer_shapes indexes its shapes by the same
      // numbers.
      blob_numbers[top] = static_cast<int>(network.blob_names.size());
      layer.outputs.push_back(blob_numbers[top]);
      network.blob_names.push_back(top);
    }
    if (declaration.type == "Input") {
      // A negative input_blob means that no Input layer has been seen yet, so a second one is
      // caught here and a missing one after the loop.
      if (network.input_blob >= 0 || layer.outputs.size() != 1)
        return make_error("the model needs exactly one Input layer with one blob");
      network.input_blob = layer.outputs.front();
    }
  }
  if (network.input_blob < 0) return make_error("the model has no Input layer");
  for (int blob = 0; blob < static_cast<int>(network.blob_names.size()); ++blob) {
    if (consumed.contains(blob)) continue;
    if (network.output_blob >= 0) return make_error("the model has more than one output blob");
    network.output_blob = blob;
  }
  return ok_status();
}

// Sends a 64x64 RGB frame through shape inference and reads the scale off the result. An output of
// 3x256x256 gives 256 / 64 = 4. A side of 96 is refused because it is no whole multiple of 64, and
// a side of 64 because nothing was enlarged.
Status check_image_network(Network& network) {
  constexpr int probe_size = 64;
  auto shapes = infer_shapes(network, Shape{3, probe_size, probe_size});
  if (!shapes) return make_error(shapes.error());
  const Shape out = shapes.value()[network.output_blob];
  if (out.channels != 3 || out.width != out.height || out.width <= probe_size || out.width % probe_size != 0)
    return make_error("the model does not turn an RGB picture into a larger RGB picture");
  network.scale = out.width / probe_size;
  return ok_status();
}

}  // namespace

// Takes the reader by value because building uses it up. Connecting comes first, so a badly wired
// model fails before any weights are converted.
Result<Network> build_network(const ParamFile& params, WeightReader weights) {
  Network network;
  auto connected = connect_blobs(params, network);
  if (!connected) return make_error(connected.error());
  for (size_t i = 0; i < params.layers.size(); ++i) {
    auto parameters = read_layer(params.layers[i], weights);
    if (!parameters) return make_error(parameters.error());
    network.layers[i].parameters = std::move(parameters).value();
  }
  // Bytes left over mean that the two files do not describe the same model, even though each
  // single read succeeded. Too few bytes already fail inside the read.
  if (weights.remaining() != 0)
    return make_error("the weight file has " + std::to_string(weights.remaining()) +
                      " bytes more than the param file describes");
  auto checked = check_image_network(network);
  if (!checked) return make_error(checked.error());
  return network;
}

Result<Network> load_network(const std::filesystem::path& param_path, const std::filesystem::path& bin_path) {
  auto params = read_param_file(param_path);
  if (!params) return make_error(params.error());
  auto weights = WeightReader::open(bin_path);
  if (!weights) return make_error(weights.error());
  auto network = build_network(params.value(), std::move(weights).value());
  // Only build errors get the file name here; the errors of the two steps above name their path
  // already when they come from opening or parsing.
  if (!network) return make_error(param_path.filename().string() + ": " + network.error());
  return network;
}

}  // namespace kestrova::upscaler
