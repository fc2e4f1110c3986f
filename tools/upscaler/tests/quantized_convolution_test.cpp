// The int8 convolution and its epilogue (with the epilogue fused, on the matrix units or the vector
// units, or through oneDNN in stripes with the epilogue as a pass) against plain loops of our own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "float/reference_convolution.h"
#include "int8/amx_convolution.h"
#include "int8/clipped_values.h"
#include "int8/convolution_epilogue.h"
#include "int8/picture_quantizer.h"
#include "int8/quantized_session.h"
#include "int8/subtractive_dither.h"
#include "int8/vnni_convolution.h"
#include "random_model.h"

namespace kestrova::upscaler {
namespace {

using testing::random_tensor;

struct Case {
  int inputs, outputs, kernel, height, width;
  InputQuantizer quantizer;
};

struct Kernels {
  Int8Kernels kernels;
  const char* name;
};
// Every way a session runs its convolutions (on a processor without a fused kernel the first two
// are oneDNN too).
const Kernels kAllKernels[] = {
    {Int8Kernels::fastest, "fastest"}, {Int8Kernels::vector_units, "vector units"}, {Int8Kernels::onednn, "oneDNN"}};

// Heights that are not a multiple of the stripe height, and zero points at 0 (no oneDNN zero
// point) and inside the range.
const Case kCases[] = {
    {3, 64, 3, 13, 17, {1.0f / 255, 0}},    // the first layer reads the picture
    {64, 64, 3, 11, 20, {3.0f / 255, 85}},  // the body
    {64, 48, 3, 9, 12, {2.0f / 255, 128}},  // the last layer
    {5, 7, 5, 10, 6, {0.02f, 200}},        {16, 8, 1, 5, 5, {0.01f, 30}},
};

ConvolutionLayer random_layer(const Case& c, unsigned seed) {
  ConvolutionLayer layer;
  layer.input_channels = c.inputs;
  layer.output_channels = c.outputs;
  layer.kernel_size = c.kernel;
  const float spread = std::sqrt(3.0f / static_cast<float>(c.inputs * c.kernel * c.kernel));
  Tensor weights = random_tensor({c.outputs * c.inputs, c.kernel, c.kernel}, seed, -spread, spread);
  layer.weights.assign(weights.f32(), weights.f32() + weights.element_count());
  Tensor bias = random_tensor({c.outputs, 1, 1}, seed + 1, -0.2f, 0.2f);
  layer.bias.assign(bias.f32(), bias.f32() + bias.element_count());
  return layer;
}

// Floats inside the quantizer's range, and their quantized form.
struct Input {
  Tensor values;
  Tensor quantized;
};

Input random_input(const Case& c, unsigned seed) {
  const float low = -static_cast<float>(c.quantizer.zero_point) * c.quantizer.scale;
  const float high = low + 255 * c.quantizer.scale;
  Input input{random_tensor({c.inputs, c.height, c.width}, seed, low, high), {}};
  input.quantized = Tensor(input.values.shape(), ElementType::u8);
  quantize_values(input.values.f32(), input.quantized.u8(), input.values.element_count(), c.quantizer);
  return input;
}

// The values that the quantized weights and inputs stand for.
ConvolutionLayer dequantized_layer(const QuantizedConvolution& quantized) {
  ConvolutionLayer layer{quantized.input_channels,
                         quantized.output_channels,
                         quantized.kernel_size,
                         Activation::none,
                         0,
                         {},
                         quantized.bias};
  const size_t per_output = quantized.weights.size() / quantized.output_channels;
  for (size_t i = 0; i < quantized.weights.size(); ++i)
    layer.weights.push_back(static_cast<float>(quantized.weights[i]) * quantized.weight_scales[i / per_output]);
  return layer;
}

Tensor dequantized_input(const Tensor& quantized, InputQuantizer quantizer) {
  Tensor values(quantized.shape(), ElementType::f32);
  for (size_t i = 0; i < quantized.element_count(); ++i)
    values.f32()[i] =
        (static_cast<float>(quantized.u8()[i]) - static_cast<float>(quantizer.zero_point)) * quantizer.scale;
  return values;
}

// The layer as the first of a network, its input's zero point taken out of its sums (and the
// dither offsets too, when the caller set them).
Tensor run_int8(QuantizedConvolution layer, const Tensor& quantized_input, Int8Kernels kernels = Int8Kernels::fastest,
                const Requantization* requantization = nullptr, ClippedValues* input_clipped = nullptr,
                ClippedValues* output_clipped = nullptr) {
  if (layer.input_offsets.empty()) add_input_offsets(layer, 0);
  QuantizedNetwork network;
  network.convolutions.push_back(layer);
  BufferPool pool;
  QuantizedSession session(network, pool, kernels);
  return session.convolve(0, quantized_input, input_clipped, requantization, output_clipped);
}

// The int8 convolution must compute exactly the arithmetic of its quantized values (integer sums,
// then one scaling): only the final float rounding may differ from a double-precision loop.
TEST(QuantizedConvolution, ComputesTheQuantizedArithmeticExactly) {
  unsigned seed = 40;
  for (const Case& c : kCases) {
    const QuantizedConvolution layer = quantize_convolution(random_layer(c, seed++), c.quantizer);
    const Input input = random_input(c, seed++);
    const Tensor expected =
        reference_convolution(dequantized_input(input.quantized, c.quantizer), dequantized_layer(layer));
    const Tensor output = run_int8(layer, input.quantized);
    for (size_t i = 0; i < expected.element_count(); ++i)
      ASSERT_NEAR(output.f32()[i], expected.f32()[i], 1e-5 + 1e-5 * std::fabs(expected.f32()[i]))
          << c.inputs << "->" << c.outputs << " at " << i;
  }
}

// Against the float layer on the float input: each output may be off by at most what rounding
// every weight (half a weight step) and every input (half an input step) can add up to; and as the
// rounding errors are independent, over a whole layer the root-mean-square error stays near the
// square root of their summed variances (step^2 / 12 each).
struct ErrorScale {
  double worst = 0;     // bound of the error, all roundings in the same direction
  double variance = 0;  // of the error, roundings independent
};

ErrorScale rounding_error(const ConvolutionLayer& layer, const QuantizedConvolution& quantized, const Tensor& input,
                          size_t index) {
  const Shape s{layer.output_channels, input.shape().height, input.shape().width};
  const int o = static_cast<int>(index % s.channels);
  const int x = static_cast<int>(index / s.channels % s.width);
  const int y = static_cast<int>(index / s.channels / s.width);
  const int k = layer.kernel_size, pad = k / 2;
  const double input_step = quantized.input.scale, weight_step = quantized.weight_scales[o];
  ErrorScale error{1e-5, 0};
  for (int i = 0; i < layer.input_channels; ++i)
    for (int ky = 0; ky < k; ++ky)
      for (int kx = 0; kx < k; ++kx) {
        const int sy = y + ky - pad, sx = x + kx - pad;
        if (sy < 0 || sy >= s.height || sx < 0 || sx >= s.width) continue;
        const double w = layer.weights[((static_cast<size_t>(o) * layer.input_channels + i) * k + ky) * k + kx];
        const double v = input.f32()[(static_cast<size_t>(sy) * s.width + sx) * layer.input_channels + i];
        error.worst += std::fabs(w) * input_step / 2 + weight_step / 2 * (std::fabs(v) + input_step / 2);
        error.variance += (w * w * input_step * input_step + v * v * weight_step * weight_step) / 12;
      }
  return error;
}

struct Deviation {
  double worst_share;  // largest error / its worst-case bound
  double rms_share;    // root-mean-square error / root of the mean expected variance
};

Deviation deviation(const ConvolutionLayer& layer, const QuantizedConvolution& quantized, const Tensor& input) {
  const Tensor expected = reference_convolution(input, layer);
  Tensor quantized_input(input.shape(), ElementType::u8);
  quantize_values(input.f32(), quantized_input.u8(), input.element_count(), quantized.input);
  const Tensor output = run_int8(quantized, quantized_input);
  Deviation result{0, 0};
  double squared = 0, variance = 0;
  for (size_t i = 0; i < expected.element_count(); ++i) {
    const double error = output.f32()[i] - expected.f32()[i];
    const ErrorScale scale = rounding_error(layer, quantized, input, i);
    result.worst_share = std::max(result.worst_share, std::fabs(error) / scale.worst);
    squared += error * error;
    variance += scale.variance;
  }
  result.rms_share = std::sqrt(squared / variance);
  return result;
}

TEST(QuantizedConvolution, StaysWithinTheQuantizationErrorOfTheFloatLayer) {
  unsigned seed = 60;
  for (const Case& c : kCases) {
    const ConvolutionLayer layer = random_layer(c, seed++);
    const Input input = random_input(c, seed++);
    const Deviation found = deviation(layer, quantize_convolution(layer, c.quantizer), input.values);
    EXPECT_LE(found.worst_share, 1.0) << c.inputs << "->" << c.outputs;
    EXPECT_LE(found.rms_share, 1.5) << c.inputs << "->" << c.outputs;
  }
}

// The root-mean-square bound is tight enough to notice a zero point that is off by one.
TEST(QuantizedConvolution, ErrorBoundCatchesAZeroPointOffByOne) {
  const Case c = kCases[1];
  const ConvolutionLayer layer = random_layer(c, 7);
  const Input input = random_input(c, 8);
  QuantizedConvolution wrong = quantize_convolution(layer, c.quantizer);
  wrong.input.zero_point += 1;
  // The input is quantized with the right zero point; the convolution is told the wrong one.
  const Tensor expected = reference_convolution(input.values, layer);
  const Tensor output = run_int8(wrong, input.quantized);
  double squared = 0, variance = 0;
  for (size_t i = 0; i < expected.element_count(); ++i) {
    squared += (output.f32()[i] - expected.f32()[i]) * (output.f32()[i] - expected.f32()[i]);
    variance += rounding_error(layer, wrong, input.values, i).variance;
  }
  EXPECT_GT(std::sqrt(squared / variance), 1.5);
}

// The epilogue's arithmetic on known sums: scale and bias, PReLU, the next quantizer with its
// offsets, rounding to the nearest step (ties to even) and saturation.
TEST(ConvolutionEpilogue, ScalesAddsTheBiasAppliesPReLUAndQuantizesWithItsOffsets) {
  // A 1x1 convolution of one input channel into three outputs. Weight step 0.5, input step 0.25,
  // next step 0.125: a sum s is s next steps, plus the bias (0, 0.1, -0.05) in next steps.
  QuantizedConvolution layer{1, 3, 1, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.0f, 0.1f, -0.05f}, {0.25f, 0}, {}};
  Requantization requantization{{0.25f, -0.5f, 1.5f}, {0.125f, 100}, std::vector<float>(kDitherCells * 3, 0.0f)};
  requantization.dither[2 * 3 + 1] = 0.2f;   // row 0, column 2, channel 1
  requantization.dither[2 * 3 + 2] = -0.2f;  // row 0, column 2, channel 2
  const ConvolutionEpilogue epilogue(layer, &requantization, 1, 3);
  const std::int32_t sums[] = {
      10,    -21, -40,   // 10 above; -20.2 * -0.5 = 10.1 above; -40.4 * 1.5 = -60.6, 39.4 above 0
      -10,   29,  2000,  // -2.5: a tie, to the even 98; 29.8 rounds up; saturates at 255
      -1000, 0,   1};    // saturates at 0; 0.8 + 0.2 makes 101; 0.6 - 0.2 rounds down to 100
  std::uint8_t output[9] = {};
  epilogue.finish_row(sums, 0, 0, 3, output);
  const std::uint8_t expected[] = {110, 110, 39, 98, 130, 255, 0, 101, 100};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(output[i], expected[i]) << i;
  // Kept beside them, the two levels beyond the range: 2000 - 0.4 + 100 rounds to 2100, 1845 above
  // 255; -1000 * 0.25 + 100 is -150.
  ClippedValues clipped;
  clipped.reset(1);
  clipped.add(0, {9, 9, 9});  // left from before: the row starts afresh
  epilogue.finish_row(sums, 0, 0, 3, output, &clipped);
  ASSERT_EQ(clipped.row(0).size(), 2u);
  EXPECT_EQ(clipped.row(0)[0].x, 1);
  EXPECT_EQ(clipped.row(0)[0].channel, 2);
  EXPECT_EQ(clipped.row(0)[0].excess, 1845);
  EXPECT_EQ(clipped.row(0)[1].x, 2);
  EXPECT_EQ(clipped.row(0)[1].channel, 0);
  EXPECT_EQ(clipped.row(0)[1].excess, -150);
  // The last convolution's epilogue gives the real values.
  const ConvolutionEpilogue last(layer, nullptr, 1, 3);
  float real[9] = {};
  last.finish_row(sums, 0, 0, 3, real);
  EXPECT_FLOAT_EQ(real[0], 1.25f);
  EXPECT_FLOAT_EQ(real[1], -2.525f);
  EXPECT_FLOAT_EQ(real[5], 249.95f);
}

// --- Subtractive dither ---------------------------------------------------------------------------

// Every channel's offsets hold each of the sixteen values once per 4x4 block, the same on every
// run, and differ from one layer to the next.
TEST(DitherPattern, EverySixteenthOncePerChannelTheSameEveryTime) {
  for (int channels : {3, 64}) {
    const std::vector<float> pattern = dither_pattern(channels, 1);
    ASSERT_EQ(pattern.size(), static_cast<size_t>(16 * channels));
    for (int c = 0; c < channels; ++c) {
      std::vector<float> offsets;
      for (int cell = 0; cell < 16; ++cell) offsets.push_back(pattern[static_cast<size_t>(cell) * channels + c]);
      std::sort(offsets.begin(), offsets.end());
      for (int k = 0; k < 16; ++k) ASSERT_EQ(offsets[k], (static_cast<float>(k) + 0.5f) / 16 - 0.5f) << "channel " << c;
    }
    EXPECT_EQ(dither_pattern(channels, 1), pattern);
    EXPECT_NE(dither_pattern(channels, 2), pattern);
  }
}

float pattern_offset(const std::vector<float>& pattern, int channels, size_t index, int width) {
  const size_t channel = index % channels;
  const size_t pixel = index / channels;
  const size_t cell = (pixel / width % 4) * 4 + pixel % width % 4;
  return pattern[cell * channels + channel];
}

// Values quantized with the offsets: round(value / step + zero point + offset), saturated.
Tensor dithered_input(const Case& c, const Tensor& values, const std::vector<float>& pattern) {
  Tensor quantized(values.shape(), ElementType::u8);
  for (size_t i = 0; i < values.element_count(); ++i) {
    const float level =
        std::nearbyint(values.f32()[i] / c.quantizer.scale + static_cast<float>(c.quantizer.zero_point) +
                       pattern_offset(pattern, c.inputs, i, c.width));
    quantized.u8()[i] = static_cast<std::uint8_t>(std::clamp(level, 0.0f, 255.0f));
  }
  return quantized;
}

// The values a dithered input stands for once its offsets are taken out.
Tensor undithered_values(const Case& c, const Tensor& quantized, const std::vector<float>& pattern) {
  Tensor values(quantized.shape(), ElementType::f32);
  for (size_t i = 0; i < quantized.element_count(); ++i)
    values.f32()[i] = (static_cast<float>(quantized.u8()[i]) - static_cast<float>(c.quantizer.zero_point) -
                       pattern_offset(pattern, c.inputs, i, c.width)) *
                      c.quantizer.scale;
  return values;
}

// With the offsets' share taken out of the sums, the int8 convolution computes the convolution of
// the values the dithered input stands for, at the picture's edges and corners too (where some taps
// fall into the padding, which carries no offsets), whatever the size, on either path.
TEST(SubtractiveDither, TheOffsetsShareIsTakenOutEverywhere) {
  const Case cases[] = {
      {64, 64, 3, 11, 20, {3.0f / 255, 85}}, {16, 8, 3, 1, 1, {0.01f, 30}}, {16, 8, 3, 2, 3, {0.01f, 0}},
      {8, 12, 3, 5, 6, {0.02f, 200}},        {5, 7, 5, 7, 9, {0.02f, 100}}, {16, 8, 1, 5, 7, {0.01f, 30}},
      {64, 48, 3, 6, 35, {0.02f, 40}},
  };
  unsigned seed = 90;
  for (const Case& c : cases) {
    QuantizedConvolution layer = quantize_convolution(random_layer(c, seed++), c.quantizer);
    const std::vector<float> pattern = dither_pattern(c.inputs, 3);
    layer.input_offsets = input_offset_sums(layer, pattern);
    const Input input = random_input(c, seed++);
    const Tensor quantized = dithered_input(c, input.values, pattern);
    const Tensor expected = reference_convolution(undithered_values(c, quantized, pattern), dequantized_layer(layer));
    for (const Kernels& kernels : kAllKernels) {
      const Tensor output = run_int8(layer, quantized, kernels.kernels);
      for (size_t i = 0; i < expected.element_count(); ++i)
        ASSERT_NEAR(output.f32()[i], expected.f32()[i], 2e-4 + 2e-5 * std::fabs(expected.f32()[i]))
            << c.inputs << "->" << c.outputs << " " << c.height << "x" << c.width << " at " << i << " (" << kernels.name
            << ")";
    }
  }
}

// In a flat area, rounding to the nearest step makes the same error at every pixel, and a
// convolution adds them all up; with the offsets, the errors average out over each 4x4 block.
TEST(SubtractiveDither, AFlatAreaNoLongerGetsASystematicError) {
  const Case c{64, 64, 3, 12, 16, {3.0f / 255, 85}};
  const ConvolutionLayer float_layer = random_layer(c, 5);
  QuantizedConvolution layer = quantize_convolution(float_layer, c.quantizer);
  const std::vector<float> pattern = dither_pattern(c.inputs, 1);
  for (float between_steps : {0.2f, 0.3f, 0.45f}) {
    Tensor flat({c.inputs, c.height, c.width}, ElementType::f32);
    for (size_t i = 0; i < flat.element_count(); ++i)
      flat.f32()[i] = (static_cast<float>(i % c.inputs) - 20.0f + between_steps) * c.quantizer.scale;
    // The float layer with the int8 weights: only the activations' rounding differs.
    const Tensor expected = reference_convolution(flat, dequantized_layer(layer));
    // Per output channel, the mean error over a 4x4 block away from the edges.
    const auto block_error = [&](const Tensor& output) {
      double largest = 0;
      for (int o = 0; o < c.outputs; ++o) {
        double sum = 0;
        for (int y = 4; y < 8; ++y)
          for (int x = 4; x < 8; ++x) {
            const size_t at = (static_cast<size_t>(y) * c.width + x) * c.outputs + o;
            sum += output.f32()[at] - expected.f32()[at];
          }
        largest = std::max(largest, std::fabs(sum) / 16);
      }
      return largest;
    };
    layer.input_offsets = input_offset_sums(layer, {});
    Tensor rounded(flat.shape(), ElementType::u8);
    quantize_values(flat.f32(), rounded.u8(), flat.element_count(), c.quantizer);
    const double plain = block_error(run_int8(layer, rounded));
    layer.input_offsets = input_offset_sums(layer, pattern);
    const double dithered = block_error(run_int8(layer, dithered_input(c, flat, pattern)));
    EXPECT_LT(dithered, plain / 4) << between_steps << " of a step: rounded " << plain << ", dithered " << dithered;
  }
}

// --- The fused layer ------------------------------------------------------------------------------

// Sizes around the matrix units' blocks of 32 pixels and the stripes of rows, pictures of one
// pixel, the first layer's 3 channels (gathered taps) and the last one's 48 outputs, and shapes
// that only oneDNN runs.
const Case kFusedCases[] = {
    {64, 64, 3, 13, 70, {3.0f / 255, 85}}, {64, 64, 3, 1, 1, {0.02f, 10}},     {64, 64, 3, 2, 33, {0.02f, 200}},
    {64, 64, 3, 5, 32, {0.03f, 0}},        {3, 64, 3, 9, 37, {1.0f / 255, 0}}, {64, 48, 3, 7, 40, {0.02f, 60}},
    {64, 64, 5, 6, 36, {0.02f, 90}},       {16, 32, 3, 6, 17, {0.02f, 50}},    {5, 7, 5, 7, 9, {0.02f, 100}},
};

// The u8 output of a dithered int8 layer with PReLU and the next quantizer (with its own
// offsets): on the matrix units and through oneDNN, byte for byte the same.
Tensor fused_output(const Case& c, unsigned seed, Int8Kernels kernels, Tensor* reference_levels = nullptr,
                    InputQuantizer next = {0.04f, 70}, ClippedValues* clipped = nullptr) {
  QuantizedConvolution layer = quantize_convolution(random_layer(c, seed), c.quantizer);
  const std::vector<float> pattern = dither_pattern(c.inputs, 2);
  if (c.inputs > 3) layer.input_offsets = input_offset_sums(layer, pattern);
  const std::vector<float> input_pattern = c.inputs > 3 ? pattern : std::vector<float>(pattern.size(), 0.0f);
  const Input input = random_input(c, seed + 1);
  const Tensor quantized = dithered_input(c, input.values, input_pattern);
  PReLULayer prelu;
  for (int o = 0; o < c.outputs; ++o) prelu.slopes.push_back(0.05f * static_cast<float>(o % 7) - 0.1f);
  const Requantization requantization = make_requantization(prelu, c.outputs, next, 3);
  if (reference_levels) {
    // The reference: the float convolution of what the input stands for, PReLU, the next
    // quantizer and its offsets, before rounding.
    Tensor real = reference_convolution(undithered_values(c, quantized, input_pattern), dequantized_layer(layer));
    for (size_t i = 0; i < real.element_count(); ++i) {
      float& v = real.f32()[i];
      const float slope = requantization.slopes[i % c.outputs];
      v = (v < 0 ? v * slope : v) / next.scale + static_cast<float>(next.zero_point) +
          pattern_offset(requantization.dither, c.outputs, i, c.width);
    }
    *reference_levels = std::move(real);
  }
  return run_int8(layer, quantized, kernels, &requantization, nullptr, clipped);
}

// Against the reference convolution + PReLU + quantize: every byte is the reference rounded to the
// nearest step and saturated, except where the reference lies within float rounding of a half.
TEST(FusedLayer, GivesTheReferenceConvolutionPReLUAndQuantizerRounded) {
  for (const Kernels& kernels : kAllKernels) {
    unsigned seed = 200;
    for (const Case& c : kFusedCases) {
      Tensor levels;
      const Tensor output = fused_output(c, seed, kernels.kernels, &levels);
      size_t exact = 0, near_half = 0;
      for (size_t i = 0; i < levels.element_count(); ++i) {
        const float level = levels.f32()[i];
        const float expected = std::clamp(std::nearbyint(level), 0.0f, 255.0f);
        const float distance_to_half = std::fabs(level - std::floor(level) - 0.5f);
        if (output.u8()[i] == expected) {
          ++exact;
        } else {
          ASSERT_LT(distance_to_half, 1e-3f)
              << c.inputs << "->" << c.outputs << " " << c.height << "x" << c.width << " at " << i << ": "
              << int{output.u8()[i]} << " for " << level << " (" << kernels.name << ")";
          ASSERT_EQ(std::fabs(output.u8()[i] - expected), 1.0f);
          ++near_half;
        }
      }
      EXPECT_LT(near_half, exact / 1000 + 2) << c.inputs << "->" << c.outputs << " (" << kernels.name << ")";
      seed += 2;
    }
  }
}

// Each fused kernel the processor has gives oneDNN's bytes.
TEST(FusedLayer, FusedKernelsGiveTheSameBytesAsOnednn) {
  std::vector<Kernels> fused;
  if (amx_available()) fused.push_back({Int8Kernels::fastest, "matrix units"});
  if (vnni_kernel_available()) fused.push_back({Int8Kernels::vector_units, "vector units"});
  if (fused.empty()) GTEST_SKIP() << "no fused kernel (AMX or AVX512-VNNI) on this processor";
  for (const Kernels& kernels : fused) {
    unsigned seed = 200;
    for (const Case& c : kFusedCases) {
      const Tensor mine = fused_output(c, seed, kernels.kernels);
      const Tensor onednn = fused_output(c, seed, Int8Kernels::onednn);
      ASSERT_EQ(0, std::memcmp(mine.u8(), onednn.u8(), mine.element_count()))
          << c.inputs << "->" << c.outputs << " " << c.height << "x" << c.width << " (" << kernels.name << ")";
      seed += 2;
    }
  }
}

// --- Clipped values --------------------------------------------------------------------------

// With a next quantizer too narrow for many of the outputs, every kernel stores the levels clamped
// and keeps each one outside 0..255 with its excess: the reference's level rounded, less what was
// stored (except within float rounding of a half, where the level itself may differ by one).
TEST(ClippedValues, EveryKernelKeepsTheLevelsOutsideTheRange) {
  for (const Kernels& kernels : kAllKernels) {
    unsigned seed = 300;
    size_t beyond = 0, values = 0;
    for (const Case& c : kFusedCases) {
      Tensor levels;
      ClippedValues clipped;
      const Tensor output = fused_output(c, seed, kernels.kernels, &levels, {0.004f, 60}, &clipped);
      std::map<std::tuple<int, int, int>, int> kept;  // by row, column, channel
      for (int y = 0; y < c.height; ++y)
        for (const ClippedValue& value : clipped.row(y)) kept[{y, value.x, value.channel}] = value.excess;
      values += levels.element_count();
      for (size_t i = 0; i < levels.element_count(); ++i) {
        const float level = std::nearbyint(levels.f32()[i]);
        const int o = static_cast<int>(i % c.outputs), x = static_cast<int>(i / c.outputs % c.width),
                  y = static_cast<int>(i / c.outputs / c.width);
        const auto found = kept.find({y, x, o});
        const bool near_half = std::fabs(levels.f32()[i] - std::floor(levels.f32()[i]) - 0.5f) < 1e-3f;
        if (level >= 0 && level <= 255) {
          if (!near_half) {
            EXPECT_EQ(found, kept.end()) << "kept a level inside the range at " << i;
          }
          continue;
        }
        ++beyond;
        ASSERT_NE(found, kept.end()) << c.inputs << "->" << c.outputs << " at " << i << " (" << kernels.name << ")";
        const int expected = static_cast<int>(level) - std::clamp(static_cast<int>(level), 0, 255);
        EXPECT_LE(std::abs(found->second - expected), near_half ? 1 : 0) << i << " (" << kernels.name << ")";
        EXPECT_EQ(output.u8()[i], level < 0 ? 0 : 255);
      }
      EXPECT_EQ(kept.size(), clipped.count());
      seed += 2;
    }
    EXPECT_GT(beyond, values / 20) << "the cases clip too little to test (" << kernels.name << ")";
  }
}

// The next convolution adds what the clipped values stand for: its result is the convolution of the
// unclamped levels, at the edges and corners too, on every kernel.
TEST(ClippedValues, TheNextConvolutionComputesWithTheUnclampedLevels) {
  const Case cases[] = {
      {64, 64, 3, 11, 20, {3.0f / 255, 85}},
      {64, 48, 3, 6, 35, {0.02f, 40}},
      {16, 8, 1, 5, 7, {0.01f, 30}},
      {5, 7, 5, 7, 9, {0.02f, 100}},
  };
  unsigned seed = 400;
  for (const Case& c : cases) {
    const QuantizedConvolution layer = quantize_convolution(random_layer(c, seed++), c.quantizer);
    const Input input = random_input(c, seed++);
    ClippedValues clipped;
    clipped.reset(c.height);
    Tensor unclamped = dequantized_input(input.quantized, c.quantizer);
    std::mt19937 random(seed++);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const bool corner = (y == 0 || y == c.height - 1) && (x == 0 || x == c.width - 1);
        if (!corner && random() % 8 != 0) continue;
        const int channel = static_cast<int>(random() % static_cast<unsigned>(c.inputs));
        const int excess = static_cast<int>(random() % 600) - 300;
        clipped.add(y, {x, channel, excess});
        unclamped.f32()[(static_cast<size_t>(y) * c.width + x) * c.inputs + channel] +=
            static_cast<float>(excess) * c.quantizer.scale;
      }
    }
    const Tensor expected = reference_convolution(unclamped, dequantized_layer(layer));
    for (const Kernels& kernels : kAllKernels) {
      const Tensor output = run_int8(layer, input.quantized, kernels.kernels, nullptr, &clipped);
      for (size_t i = 0; i < expected.element_count(); ++i)
        ASSERT_NEAR(output.f32()[i], expected.f32()[i], 1e-4 + 2e-5 * std::fabs(expected.f32()[i]))
            << c.inputs << "->" << c.outputs << " at " << i << " (" << kernels.name << ")";
    }
  }
}

}  // namespace
}  // namespace kestrova::upscaler
