#pragma once
// The layer kinds the runner executes, with their parameters and weights as loaded from a model.
// Every layer keeps the frame size except PixelShuffle and Interp, which scale it.

#include <string>
#include <variant>
#include <vector>

namespace kestrova::upscaler {

struct InputLayer {};

// Hands its one input to several consumers unchanged.
struct SplitLayer {};

enum class Activation { none, relu, leaky_relu };

// A square, odd-sized kernel with stride 1 and "same" zero padding.
struct ConvolutionLayer {
  int input_channels = 0;
  int output_channels = 0;
  int kernel_size = 0;
  Activation activation = Activation::none;
  float activation_slope = 0;  // leaky_relu: the slope below zero
  std::vector<float> weights;  // [output][input][kernel row][kernel column]
  std::vector<float> bias;     // one per output channel, or empty
};

// x for x >= 0, slope * x below: one slope per channel, or one for all.
struct PReLULayer {
  std::vector<float> slopes;
};

// Moves groups of factor * factor channels into factor x factor pixel blocks.
struct PixelShuffleLayer {
  int factor = 1;
  // Output channel c, block offset (dy, dx) reads input channel c * factor^2 + dy * factor + dx;
  // otherwise (dy * factor + dx) * output_channels + c.
  bool channel_major = true;
};

enum class ResizeMode { nearest, bicubic };

struct InterpLayer {
  ResizeMode mode = ResizeMode::nearest;
  float scale_y = 1;
  float scale_x = 1;
};

enum class BinaryOperation { add, subtract, multiply, maximum, minimum };

// Two inputs of the same shape, combined element by element.
struct BinaryOpLayer {
  BinaryOperation operation = BinaryOperation::add;
};

enum class EltwiseOperation { product, sum, maximum };

// Two or more inputs of the same shape; a sum weighs input i by coefficients[i] when given.
struct EltwiseLayer {
  EltwiseOperation operation = EltwiseOperation::sum;
  std::vector<float> coefficients;
};

// Stacks its inputs along the channel axis.
struct ConcatLayer {};

using LayerParameters = std::variant<InputLayer, SplitLayer, ConvolutionLayer, PReLULayer, PixelShuffleLayer,
                                     InterpLayer, BinaryOpLayer, EltwiseLayer, ConcatLayer>;

}  // namespace kestrova::upscaler
