/*
 * Turns a parsed ncnn parameter file and its weight file into a Network. Layers are handled in
 * declaration order: blob names become numbers, then the parameters are read and checked, and
 * convolutions also take their weights from the shared reader. That reader moves forward through
 * the file, so a layer that read too much or too little would shift the weights of the ones after
 * it. Anything the runner has no meaning for is refused with an error naming the layer, and the
 * first error ends the load.
 */
#include "flow_network_loader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

namespace kestrova::interpolator {
namespace {

// Limits far beyond any real model's, which keep every size the runner computes within an int.
constexpr int kMostChannels = 4096;
// Also the limit for strides and dilations.
constexpr int kLargestKernel = 16;
constexpr int kLargestPadding = 1024;
// Applies to the scale factors of Interp, on each axis separately.
constexpr float kLargestScale = 64;
constexpr int kLargestFactor = 16;

// ncnn parameter ids.
namespace convolution_id {
// Id 18 appears twice because its meaning depends on the layer: the padding value for a
// convolution, the extra right-hand output padding for a deconvolution. read_geometry picks one by
// its transposed flag.
constexpr int kOutputs = 0, kKernelWidth = 1, kDilationWidth = 2, kStrideWidth = 3, kPadLeft = 4, kBias = 5,
              kWeightCount = 6, kGroups = 7, kInt8 = 8, kActivation = 9, kActivationParams = 10, kKernelHeight = 11,
              kDilationHeight = 12, kStrideHeight = 13, kPadTop = 14, kPadRight = 15, kPadBottom = 16, kPadValue = 18,
              kOutputPadRight = 18, kOutputPadBottom = 19, kOutputWidth = 20, kOutputHeight = 21;
}

// Ends an error message, for example: in layer "conv0" (Convolution).
std::string in_layer(const LayerDeclaration& layer) { return " in layer \"" + layer.name + "\" (" + layer.type + ")"; }

// Returns a bare Error, so that functions with different Result types can all return it directly.
Error unsupported(const LayerDeclaration& layer, const std::string& what) {
  return make_error("unsupported " + what + in_layer(layer));
}

// The input limits are inclusive. An outputs value of 0 turns the output check off, which Split
// uses because it may have many consumers.
Status expect_counts(const LayerDeclaration& layer, size_t inputs_min, size_t inputs_max, size_t outputs) {
  if (layer.bottoms.size() < inputs_min || layer.bottoms.size() > inputs_max)
    return make_error("unexpected number of inputs (" + std::to_string(layer.bottoms.size()) + ")" + in_layer(layer));
  if (outputs > 0 && layer.tops.size() != outputs)
    return make_error("unexpected number of outputs (" + std::to_string(layer.tops.size()) + ")" + in_layer(layer));
  return ok_status();
}

// Writes slope for the leaky kind alone; otherwise the caller's value stays.
Result<Activation> activation_of(const LayerDeclaration& layer, float& slope) {
  const auto& p = layer.params;
  switch (p.get_int(convolution_id::kActivation, 0)) {
    case 0:
      return Activation::none;
    case 1:
      return Activation::relu;
    case 2: {
      const auto params = p.get_floats(convolution_id::kActivationParams);
      // A leaky activation without parameters gets slope 0 and so acts as a plain ReLU.
      slope = params.empty() ? 0.0f : params.front();
      return Activation::leaky_relu;
    }
    default:
      return unsupported(layer, "activation type " + std::to_string(p.get_int(convolution_id::kActivation, 0)));
  }
}

// The geometry both convolution kinds share; the input channel count follows from the weights.
Result<KernelGeometry> read_geometry(const LayerDeclaration& layer, WeightReader& weights, bool transposed) {
  using namespace convolution_id;
  const auto& p = layer.params;
  KernelGeometry g;
  // Sizes that are missing default to 0, which the check below rejects.
  g.output_channels = p.get_int(kOutputs, 0);
  g.kernel_width = p.get_int(kKernelWidth, 0);
  // Height falls back to width, as do the vertical dilation and stride, so a square kernel needs
  // one number.
  g.kernel_height = p.get_int(kKernelHeight, g.kernel_width);
  g.dilation_x = p.get_int(kDilationWidth, 1);
  g.dilation_y = p.get_int(kDilationHeight, g.dilation_x);
  g.stride_x = p.get_int(kStrideWidth, 1);
  g.stride_y = p.get_int(kStrideHeight, g.stride_x);
  g.pad_left = p.get_int(kPadLeft, 0);
  // The defaults chain from left to right, left to top and top to bottom, so each must be read
  // after the one it falls back on. A lone left padding of 1 pads all four sides by 1.
  g.pad_right = p.get_int(kPadRight, g.pad_left);
  g.pad_top = p.get_int(kPadTop, g.pad_left);
  g.pad_bottom = p.get_int(kPadBottom, g.pad_top);
  const int weight_count = p.get_int(kWeightCount, 0);
  if (g.output_channels <= 0 || g.kernel_width <= 0 || g.kernel_height <= 0 || weight_count <= 0)
    return make_error("missing sizes" + in_layer(layer));
  // These limits have to be checked before the kernel size is multiplied out below.
  if (g.output_channels > kMostChannels || g.kernel_width > kLargestKernel || g.kernel_height > kLargestKernel)
    return unsupported(layer, "size");
  const auto in_range = [](int value) { return value > 0 && value <= kLargestKernel; };
  if (!in_range(g.stride_x) || !in_range(g.stride_y) || !in_range(g.dilation_x) || !in_range(g.dilation_y))
    return unsupported(layer, "stride or dilation");
  // ncnn uses negative paddings to ask for padding worked out from the input size, which the fixed
  // fields of KernelGeometry cannot express.
  if (g.pad_left < 0 || g.pad_right < 0 || g.pad_top < 0 || g.pad_bottom < 0)
    return unsupported(layer, "automatic padding");
  if (std::max({g.pad_left, g.pad_right, g.pad_top, g.pad_bottom}) > kLargestPadding)
    return unsupported(layer, "padding");
  if (p.get_int(kGroups, 1) != 1) return unsupported(layer, "grouped convolution");
  if (p.get_int(kInt8, 0) != 0) return unsupported(layer, "int8 weights");
  // The two kinds are tested separately because they share id 18.
  if (!transposed && p.get_float(kPadValue, 0.0f) != 0.0f) return unsupported(layer, "padding value");
  if (transposed && (p.get_int(kOutputPadRight, 0) != 0 || p.get_int(kOutputPadBottom, 0) != 0 ||
                     p.get_int(kOutputWidth, 0) != 0 || p.get_int(kOutputHeight, 0) != 0))
    return unsupported(layer, "output padding or size");
  // The limits checked above keep this product at or below 4096 * 16 * 16 = 1048576, well within
  // an int.
  const int per_input = g.output_channels * g.kernel_width * g.kernel_height;  // at most 2^16 * 2^16
  if (weight_count % per_input != 0) return make_error("weight count does not fit the kernel" + in_layer(layer));
  // The file gives no input count. With 16 outputs, a 3x3 kernel and 432 weights, per_input is 144
  // and the layer has 3 input channels.
  g.input_channels = weight_count / per_input;
  if (g.input_channels > kMostChannels) return unsupported(layer, "size");
  auto activation = activation_of(layer, g.activation_slope);
  if (!activation) return make_error(activation.error());
  g.activation = activation.value();

  // The kernel comes before the bias in the file, so the two reads must stay in this order. ncnn
  // puts a storage tag before the kernel but none before the bias, hence the two different calls.
  auto kernel = weights.read_tagged(static_cast<size_t>(weight_count), "the weights of layer \"" + layer.name + "\"");
  if (!kernel) return make_error(kernel.error());
  g.weights = std::move(kernel).value();
  // Without a bias the vector stays empty, which phase_convolution takes to mean that there is
  // none.
  if (p.get_int(kBias, 0) != 0) {
    auto bias = weights.read_raw(static_cast<size_t>(g.output_channels), "the bias of layer \"" + layer.name + "\"");
    if (!bias) return make_error(bias.error());
    g.bias = std::move(bias).value();
  }
  return g;
}

// An output size of 0, the default, leaves the size to the scales, which default to 1.
Result<LayerParameters> read_interp(const LayerDeclaration& layer) {
  const auto& p = layer.params;
  InterpLayer interp;
  // The type has no usable default: a missing one reads as 0 and is refused.
  switch (p.get_int(0, 0)) {
    case 1:
      interp.mode = ResizeMode::nearest;
      break;
    case 2:
      interp.mode = ResizeMode::bilinear;
      break;
    default:
      return unsupported(layer, "resize type " + std::to_string(p.get_int(0, 0)));
  }
  interp.scale_y = p.get_float(1, 1.0f);
  interp.scale_x = p.get_float(2, 1.0f);
  interp.output_height = p.get_int(3, 0);
  interp.output_width = p.get_int(4, 0);
  interp.align_corners = p.get_int(6, 0) != 0;
  // The mere presence of this id is refused, whatever its value.
  if (p.has(5)) return unsupported(layer, "dynamic output size");
  // Written as negated comparisons so that a NaN scale, for which every comparison is false, is
  // refused too.
  if (interp.output_height < 0 || interp.output_width < 0 || !(interp.scale_y > 0) || !(interp.scale_x > 0) ||
      !(interp.scale_y <= kLargestScale) || !(interp.scale_x <= kLargestScale))
    return unsupported(layer, "output size");
  return LayerParameters{interp};
}

// Reads three parallel lists: entry i gives the start, the end and the axis of one range. Start 4,
// end 7 and axis 0 keep channels 4 to 6. Axes that are not listed keep their full range.
Result<LayerParameters> read_crop(const LayerDeclaration& layer) {
  const auto& p = layer.params;
  // Refuses other ids instead of ignoring them, as a crop described through them would otherwise
  // keep the wrong region.
  for (int id : p.ids()) {
    if (id != 9 && id != 10 && id != 11) return unsupported(layer, "crop parameter " + std::to_string(id));
  }
  const auto starts = p.get_floats(9), ends = p.get_floats(10), axes = p.get_floats(11);
  if (starts.size() != ends.size() || starts.size() != axes.size() || starts.empty())
    return unsupported(layer, "crop ranges");
  // Bounds beyond any size are the same as the size itself (or its negative).
  const auto bound = [](float value) {
    // The limit is 2^30, which a float holds exactly.
    const float limit = static_cast<float>(CropLayer::kToTheEnd);
    // Clamping comes before the cast because converting a float beyond int's range is undefined.
    // An end of 2147483647 becomes kToTheEnd.
    return static_cast<int>(std::clamp(value, -limit, limit));
  };
  CropLayer crop;
  for (size_t i = 0; i < axes.size(); ++i) {
    // Must come before the calls to bound, since clamping does not remove a NaN and casting one to
    // int is undefined.
    if (!std::isfinite(starts[i]) || !std::isfinite(ends[i]) || !std::isfinite(axes[i]))
      return unsupported(layer, "crop ranges");
    int axis = bound(axes[i]);
    // Negative axes count from the last: -1 becomes 2, the columns, and -3 becomes 0, the
    // channels.
    if (axis < 0) axis += 3;
    if (axis < 0 || axis > 2) return unsupported(layer, "crop axis");
    // If an axis is listed twice, the later entry replaces the earlier one.
    crop.begin[axis] = bound(starts[i]);
    crop.end[axis] = bound(ends[i]);
  }
  return LayerParameters{crop};
}

// Checks its own input count, because that depends on the scalar flag: one input with a scalar,
// two without.
Result<LayerParameters> read_binary_op(const LayerDeclaration& layer) {
  const auto& p = layer.params;
  static const std::map<int, BinaryOperation> kOperations{{0, BinaryOperation::add},
                                                          {1, BinaryOperation::subtract},
                                                          {2, BinaryOperation::multiply},
                                                          {3, BinaryOperation::divide},
                                                          {4, BinaryOperation::maximum},
                                                          {5, BinaryOperation::minimum},
                                                          {7, BinaryOperation::reverse_subtract},
                                                          {8, BinaryOperation::reverse_divide}};
  // A code absent from the table, such as 6, is refused.
  auto found = kOperations.find(p.get_int(0, 0));
  if (found == kOperations.end()) return unsupported(layer, "operation " + std::to_string(p.get_int(0, 0)));
  BinaryOpLayer op{found->second, p.get_int(1, 0) != 0, p.get_float(2, 0.0f)};
  if (auto counts = expect_counts(layer, op.with_scalar ? 1 : 2, op.with_scalar ? 1 : 2, 1); !counts)
    return make_error(counts.error());
  return LayerParameters{op};
}

Result<LayerParameters> read_eltwise(const LayerDeclaration& layer) {
  const auto& p = layer.params;
  EltwiseLayer eltwise;
  // A missing operation means a sum, unlike BinaryOp, where it means the first entry, add.
  switch (p.get_int(0, 1)) {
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
      return unsupported(layer, "operation " + std::to_string(p.get_int(0, 1)));
  }
  eltwise.coefficients = p.get_floats(1);
  // The sum kernel indexes the coefficients by input number, so a shorter list would be read past
  // its end.
  if (!eltwise.coefficients.empty() && eltwise.coefficients.size() != layer.bottoms.size())
    return make_error("one coefficient per input is needed" + in_layer(layer));
  return LayerParameters{eltwise};
}

Result<LayerParameters> read_pixel_shuffle(const LayerDeclaration& layer) {
  // The second flag is inverted: 0 or missing selects the channel-major order. A missing factor is
  // 1, which moves nothing.
  PixelShuffleLayer shuffle{layer.params.get_int(0, 1), layer.params.get_int(1, 0) == 0};
  if (shuffle.factor < 1 || shuffle.factor > kLargestFactor) return unsupported(layer, "factor");
  return LayerParameters{shuffle};
}

// Picks the reader by the layer's type name, after checking its input and output counts, so the
// readers can rely on them. Only the two convolution kinds touch the weight reader. A new kind
// that has weights must read all of them here, or later layers would start at the wrong place.
Result<LayerParameters> read_parameters(const LayerDeclaration& layer, WeightReader& weights) {
  const std::string& type = layer.type;
  auto counts = [&](size_t low, size_t high, size_t outputs) { return expect_counts(layer, low, high, outputs); };
  if (type == "Input") {
    if (auto c = counts(0, 0, 1); !c) return make_error(c.error());
    return LayerParameters{InputLayer{}};
  }
  if (type == "Split") {
    // The 0 accepts whatever number of outputs is declared.
    if (auto c = counts(1, 1, 0); !c) return make_error(c.error());
    return LayerParameters{SplitLayer{}};
  }
  if (type == "Convolution" || type == "Deconvolution") {
    if (auto c = counts(1, 1, 1); !c) return make_error(c.error());
    const bool transposed = type == "Deconvolution";
    auto geometry = read_geometry(layer, weights, transposed);
    if (!geometry) return make_error(geometry.error());
    // The weights are moved into the layer rather than copied.
    if (transposed) return LayerParameters{DeconvolutionLayer{std::move(geometry).value()}};
    return LayerParameters{ConvolutionLayer{std::move(geometry).value()}};
  }
  if (type == "Interp") {
    if (auto c = counts(1, 1, 1); !c) return make_error(c.error());
    return read_interp(layer);
  }
  if (type == "Crop") {
    if (auto c = counts(1, 1, 1); !c) return make_error(c.error());
    return read_crop(layer);
  }
  if (type == "Concat") {
    if (auto c = counts(1, 64, 1); !c) return make_error(c.error());
    // Only the channel axis, 0 and also the default, can be stacked.
    if (layer.params.get_int(0, 0) != 0) return unsupported(layer, "axis");
    return LayerParameters{ConcatLayer{}};
  }
  if (type == "PixelShuffle") {
    if (auto c = counts(1, 1, 1); !c) return make_error(c.error());
    return read_pixel_shuffle(layer);
  }
  if (type == "BinaryOp") return read_binary_op(layer);
  if (type == "Eltwise") {
    if (auto c = counts(2, 64, 1); !c) return make_error(c.error());
    return read_eltwise(layer);
  }
  if (type == "ReLU") {
    if (auto c = counts(1, 1, 1); !c) return make_error(c.error());
    // A missing slope gives a plain ReLU.
    return LayerParameters{ReLULayer{layer.params.get_float(0, 0.0f)}};
  }
  if (type == "Sigmoid") {
    if (auto c = counts(1, 1, 1); !c) return make_error(c.error());
    return LayerParameters{SigmoidLayer{}};
  }
  if (type == "rife.Warp") {
    if (auto c = counts(2, 2, 1); !c) return make_error(c.error());
    return LayerParameters{WarpLayer{}};
  }
  return make_error("unsupported layer type \"" + type + "\" (layer \"" + layer.name + "\")");
}

}  // namespace

// A blob's number is its position in blob_names. Names are unique there because build_network
// refuses duplicates, so the first match is the only one.
int Network::blob_named(const std::string& name) const {
  for (size_t i = 0; i < blob_names.size(); ++i) {
    if (blob_names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

// Makes one pass over the declarations and moves each finished layer into the network. The reader
// must be at the start of the weights when this is called.
Result<Network> build_network(const ParamFile& params, WeightReader& weights) {
  Network network;
  std::map<std::string, int> produced;
  for (const LayerDeclaration& declaration : params.layers) {
    // InputLayer stands in for the parameters until they have been read below.
    Layer layer{declaration.type, declaration.name, {}, {}, InputLayer{}};
    // Inputs are looked up before this layer's outputs are registered, so a layer cannot read its
    // own output and the declared order is a valid execution order.
    for (const std::string& bottom : declaration.bottoms) {
      auto found = produced.find(bottom);
      if (found == produced.end())
        return make_error("layer \"" + declaration.name + "\" reads blob \"" + bottom + "\" before any layer makes it");
      layer.inputs.push_back(found->second);
    }
    for (const std::string& top : declaration.tops) {
      if (produced.contains(top)) return make_error("blob \"" + top + "\" is made twice");
      // Taken before the name is appended, so the first blob gets number 0.
      const int number = static_cast<int>(network.blob_names.size());
      network.blob_names.push_back(top);
      produced.emplace(top, number);
      layer.outputs.push_back(number);
    }
    auto parameters = read_parameters(declaration, weights);
    if (!parameters) return make_error(parameters.error());
    layer.parameters = std::move(parameters).value();
    network.layers.push_back(std::move(layer));
  }
  // Leftover bytes mean that the two files do not belong together or that some layer's sizes were
  // misread, even though each read succeeded.
  if (weights.remaining() != 0)
    return make_error("the weight file has " + std::to_string(weights.remaining()) + " bytes beyond the last layer's");
  return network;
}

// Only tries to open both files and stops at the first that fails; their contents are not looked
// at until load_network.
Status check_model_folder(const std::filesystem::path& folder) {
  for (const char* name : {"flownet.param", "flownet.bin"}) {
    const auto path = folder / name;
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return make_error(path.string() + ": " + std::strerror(errno));
  }
  return ok_status();
}

// Parses the parameters first, so a bad parameter file is reported before the weight file is
// opened.
Result<Network> load_network(const std::filesystem::path& param_path, const std::filesystem::path& bin_path) {
  auto params = read_param_file(param_path);
  if (!params) return make_error(params.error());
  auto weights = WeightReader::open(bin_path);
  if (!weights) return make_error(weights.error());
  auto network = build_network(params.value(), weights.value());
  if (!network) return make_error(bin_path.string() + ": " + network.error());
  return network;
}

}  // namespace kestrova::interpolator
