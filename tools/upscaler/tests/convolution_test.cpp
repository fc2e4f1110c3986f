// The oneDNN convolution and PReLU kernels against plain loops of our own.
#include <gtest/gtest.h>

#include <cmath>

#include "float/convolution_kernel.h"
#include "float/prelu_kernel.h"
#include "float/reference_convolution.h"
#include "model/float_formats.h"
#include "random_model.h"

namespace kestrova::upscaler {
namespace {

using testing::random_tensor;

struct ConvolutionCase {
  int inputs, outputs, kernel, height, width;
  Activation activation;
  bool bias;
};

const ConvolutionCase kCases[] = {
    {3, 64, 3, 17, 23, Activation::none, true},         // a network's first layer, odd tile size
    {64, 64, 3, 20, 16, Activation::none, true},        // the SRVGG body
    {64, 48, 3, 9, 31, Activation::none, true},         // the last layer before the pixel shuffle
    {96, 32, 3, 12, 12, Activation::leaky_relu, true},  // an RRDB dense layer
    {64, 3, 3, 8, 8, Activation::relu, false},         {5, 7, 5, 11, 6, Activation::leaky_relu, true},
    {16, 8, 1, 4, 5, Activation::none, true},
};

ConvolutionLayer random_layer(const ConvolutionCase& c, unsigned seed) {
  ConvolutionLayer layer;
  layer.input_channels = c.inputs;
  layer.output_channels = c.outputs;
  layer.kernel_size = c.kernel;
  layer.activation = c.activation;
  layer.activation_slope = 0.2f;
  const float spread = std::sqrt(3.0f / static_cast<float>(c.inputs * c.kernel * c.kernel));
  Tensor weights = random_tensor({c.outputs * c.inputs, c.kernel, c.kernel}, seed, -spread, spread);
  layer.weights.assign(weights.f32(), weights.f32() + weights.element_count());
  if (c.bias) {
    Tensor bias = random_tensor({c.outputs, 1, 1}, seed + 1, -0.1f, 0.1f);
    layer.bias.assign(bias.f32(), bias.f32() + bias.element_count());
  }
  return layer;
}

// The same layer with every weight, bias and input replaced by its magnitude and no activation:
// its output bounds the size of the terms each output sums, the scale for rounding errors.
Tensor magnitude_of_terms(const ConvolutionLayer& layer, const Tensor& input) {
  ConvolutionLayer absolute = layer;
  absolute.activation = Activation::none;
  for (float& w : absolute.weights) w = std::fabs(w);
  for (float& b : absolute.bias) b = std::fabs(b);
  Tensor magnitude(input.shape(), ElementType::f32);
  for (size_t i = 0; i < input.element_count(); ++i) magnitude.f32()[i] = std::fabs(input.f32()[i]);
  return reference_convolution(magnitude, absolute);
}

float value_at(const Tensor& tensor, size_t i) {
  return tensor.type() == ElementType::f32 ? tensor.f32()[i] : bfloat16_to_float(tensor.bf16()[i]);
}

struct Tolerance {
  double of_terms;   // times the magnitude of the summed terms
  double of_result;  // times the magnitude of the result (rounding of a bf16 output)
  double rms;        // root-mean-square error over root-mean-square result
};

double relative_rms_error(const Tensor& output, const Tensor& expected) {
  double error = 0, size = 0;
  for (size_t i = 0; i < expected.element_count(); ++i) {
    const double e = expected.f32()[i];
    error += (value_at(output, i) - e) * (value_at(output, i) - e);
    size += e * e;
  }
  return std::sqrt(error / size);
}

Tensor run_kernel(const ConvolutionLayer& layer, const Tensor& input, Precision precision, ElementType output_type) {
  dnnl::engine engine(dnnl::engine::kind::cpu, 0);
  dnnl::stream stream(engine);
  BufferPool pool;
  ConvolutionKernel kernel(layer, precision, engine);
  Tensor output({layer.output_channels, input.shape().height, input.shape().width}, output_type);
  kernel.run(stream, input, output, pool);
  return output;
}

void expect_matches_reference(Precision precision, ElementType output_type, Tolerance tolerance) {
  unsigned seed = 10;
  for (const auto& c : kCases) {
    const ConvolutionLayer layer = random_layer(c, seed++);
    const Tensor input = random_tensor({c.inputs, c.height, c.width}, seed++, -1.0f, 1.0f);
    const Tensor expected = reference_convolution(input, layer);
    const Tensor scale = magnitude_of_terms(layer, input);
    const Tensor output = run_kernel(layer, input, precision, output_type);

    double worst = 0;
    for (size_t i = 0; i < expected.element_count(); ++i) {
      const double allowed =
          tolerance.of_terms * scale.f32()[i] + tolerance.of_result * std::fabs(expected.f32()[i]) + 1e-7;
      worst = std::max(worst, std::fabs(value_at(output, i) - expected.f32()[i]) / allowed);
    }
    const std::string what = std::to_string(c.inputs) + "->" + std::to_string(c.outputs) + " k" +
                             std::to_string(c.kernel) + " " + std::to_string(c.height) + "x" + std::to_string(c.width);
    EXPECT_LE(worst, 1.0) << what;
    EXPECT_LE(relative_rms_error(output, expected), tolerance.rms) << what;
  }
}

TEST(ConvolutionKernel, Fp32AgreesWithDirectConvolutionWithin1e4Relative) {
  expect_matches_reference(Precision::fp32, ElementType::f32, {1e-4, 0, 1e-5});
}

// bf16 rounds inputs and weights to 8 significant bits (relative error 2^-9 each), so a product
// is off by at most about 2^-8 of its size; the sum is accumulated in f32. Those errors mostly
// cancel: over a whole layer they stay below 1% of the result's root-mean-square.
constexpr double kBf16RmsBound = 0.01;

TEST(ConvolutionKernel, Bf16AgreesWithinTheRoundingOfItsInputs) {
  if (!bf16_convolution_available()) GTEST_SKIP() << "no native bf16 on this processor";
  expect_matches_reference(Precision::bf16, ElementType::f32, {1.0 / 256, 0, kBf16RmsBound});
  expect_matches_reference(Precision::bf16, ElementType::bf16, {1.0 / 256, 1.0 / 256, kBf16RmsBound});
}

TEST(ConvolutionKernel, Bf16BoundCatchesWeightsThatAreThreePercentOff) {
  if (!bf16_convolution_available()) GTEST_SKIP() << "no native bf16 on this processor";
  const ConvolutionCase c{64, 64, 3, 12, 12, Activation::none, false};
  ConvolutionLayer layer = random_layer(c, 5);
  const Tensor input = random_tensor({64, 12, 12}, 6, -1.0f, 1.0f);
  const Tensor expected = reference_convolution(input, layer);
  for (float& w : layer.weights) w *= 1.03f;
  EXPECT_GT(relative_rms_error(run_kernel(layer, input, Precision::bf16, ElementType::f32), expected), kBf16RmsBound);
}

TEST(PReLUKernel, MatchesItsDefinitionInBothPrecisions) {
  dnnl::engine engine(dnnl::engine::kind::cpu, 0);
  dnnl::stream stream(engine);
  for (size_t slopes : {size_t{1}, size_t{24}}) {
    PReLULayer layer;
    for (size_t i = 0; i < slopes; ++i) layer.slopes.push_back(0.05f * static_cast<float>(i + 1));
    PReLUKernel kernel(layer, engine);
    const Tensor input = random_tensor({24, 5, 7}, 3, -2.0f, 2.0f);
    auto expected = [&](size_t i) {
      const float x = input.f32()[i];
      return x >= 0 ? x : x * layer.slopes[slopes == 1 ? 0 : i % 24];
    };

    Tensor output({24, 5, 7}, ElementType::f32);
    kernel.run(stream, input, output);
    for (size_t i = 0; i < input.element_count(); ++i) ASSERT_FLOAT_EQ(output.f32()[i], expected(i)) << i;

    // In place on bfloat16, as the bf16 path runs it (only where it runs: without native bf16
    // oneDNN has no bf16 PReLU).
    if (!bf16_convolution_available()) continue;
    Tensor values({24, 5, 7}, ElementType::bf16);
    for (size_t i = 0; i < input.element_count(); ++i) values.bf16()[i] = float_to_bfloat16(input.f32()[i]);
    kernel.run(stream, values, values);
    for (size_t i = 0; i < input.element_count(); ++i)
      ASSERT_NEAR(bfloat16_to_float(values.bf16()[i]), expected(i), std::fabs(expected(i)) / 64 + 1e-6) << i;
  }
}

}  // namespace
}  // namespace kestrova::upscaler
