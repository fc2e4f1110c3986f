#pragma once
// A loaded flow network: its layers in execution order, connected through numbered blobs, with
// the parameters and weights each layer kind needs. The layer kinds are the ones ncnn RIFE models
// use; their meaning follows ncnn's layers of the same names.

#include <array>
#include <compare>
#include <string>
#include <variant>
#include <vector>

namespace kestrova::interpolator {

struct Shape {
  int channels = 0;
  int height = 0;
  int width = 0;
  auto operator<=>(const Shape&) const = default;
  size_t plane_size() const { return static_cast<size_t>(height) * width; }
  size_t element_count() const { return plane_size() * channels; }
};

// A named input of the network (the two pictures and the timestep map).
struct InputLayer {};

// Hands its one input to several consumers unchanged.
struct SplitLayer {};

enum class Activation { none, relu, leaky_relu };

// What a convolution and a deconvolution have in common. Kernels are
// [output channel][input channel][kernel row][kernel column].
struct KernelGeometry {
  int input_channels = 0;
  int output_channels = 0;
  int kernel_height = 1;
  int kernel_width = 1;
  int stride_y = 1;
  int stride_x = 1;
  int dilation_y = 1;
  int dilation_x = 1;
  int pad_top = 0;
  int pad_left = 0;
  int pad_bottom = 0;
  int pad_right = 0;
  Activation activation = Activation::none;
  float activation_slope = 0;  // leaky_relu: the slope below zero
  std::vector<float> weights;
  std::vector<float> bias;  // one per output channel, or empty
};

// Output pixel (y, x) sums the kernel over the input around (y * stride - pad_top, x * stride -
// pad_left), zeros outside the input.
struct ConvolutionLayer : KernelGeometry {};

// The transposed convolution: input pixel (y, x) scatters the kernel times its value onto the
// output at (y * stride - pad_top, x * stride - pad_left) onwards.
struct DeconvolutionLayer : KernelGeometry {};

enum class ResizeMode { nearest, bilinear };

// Resizes every channel: output size from output_height/output_width when given, else the input
// size times the scale (truncated). Bilinear samples at half-pixel centres with the border
// clamped, or corner-aligned.
struct InterpLayer {
  ResizeMode mode = ResizeMode::bilinear;
  float scale_y = 1;
  float scale_x = 1;
  int output_height = 0;
  int output_width = 0;
  bool align_corners = false;
};

// Keeps the range [begin, end) of each axis (channels, rows, columns). A negative bound counts from
// the axis's end; an end past the axis stops at it.
struct CropLayer {
  static constexpr int kToTheEnd = 1 << 30;
  std::array<int, 3> begin{0, 0, 0};
  std::array<int, 3> end{kToTheEnd, kToTheEnd, kToTheEnd};
};

// Stacks its inputs along the channel axis.
struct ConcatLayer {};

// Moves groups of factor * factor channels into factor x factor pixel blocks. Output channel c,
// block offset (dy, dx) reads input channel c * factor^2 + dy * factor + dx (channel-major), or
// (dy * factor + dx) * output_channels + c.
struct PixelShuffleLayer {
  int factor = 1;
  bool channel_major = true;
};

enum class BinaryOperation { add, subtract, multiply, divide, maximum, minimum, reverse_subtract, reverse_divide };

// Two inputs of the same size, or one input and a number. A one-channel input is used for every
// channel of the other.
struct BinaryOpLayer {
  BinaryOperation operation = BinaryOperation::add;
  bool with_scalar = false;
  float scalar = 0;
};

enum class EltwiseOperation { product, sum, maximum };

// Two or more inputs of the same shape; a sum weighs input i by coefficients[i] when given.
struct EltwiseLayer {
  EltwiseOperation operation = EltwiseOperation::sum;
  std::vector<float> coefficients;
};

// x for x >= 0, slope * x below.
struct ReLULayer {
  float slope = 0;
};

struct SigmoidLayer {};

// Samples a picture (first input) at each pixel moved by a flow (second input: x then y
// displacement, in pixels) bilinearly; samples beyond the picture take its nearest border pixel.
struct WarpLayer {};

using LayerParameters =
    std::variant<InputLayer, SplitLayer, ConvolutionLayer, DeconvolutionLayer, InterpLayer, CropLayer, ConcatLayer,
                 PixelShuffleLayer, BinaryOpLayer, EltwiseLayer, ReLULayer, SigmoidLayer, WarpLayer>;

struct Layer {
  std::string type;  // as the model file names it
  std::string name;
  std::vector<int> inputs;   // blob numbers
  std::vector<int> outputs;  // blob numbers
  LayerParameters parameters;
};

struct Network {
  std::vector<Layer> layers;  // every layer's inputs are produced by earlier layers
  std::vector<std::string> blob_names;

  int blob_named(const std::string& name) const;  // -1 when there is none
};

}  // namespace kestrova::interpolator
