// oneDNN's convolutions and deconvolutions as the runner sets them up, against plain loops: the
// geometries RIFE uses and others (strides, paddings, dilations, kernel sizes), in fp32 and bf16,
// with the fused residual sum and leaky ReLU.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "deconvolution_phases.h"
#include "onednn_convolution.h"
#include "reference_layers.h"
#include "shape_inference.h"

namespace kestrova::interpolator {
namespace {

using testing::from_blob;
using testing::Planes;
using testing::random_planes;
using testing::to_blob;

// One row of the geometry table. Kernel, stride, pad and dilation are single numbers because they
// apply to both axes and, for the pad, to all four sides.
struct GeometryCase {
  const char* name;
  bool transposed;
  int inputs, outputs, kernel, stride, pad, dilation;
  Activation activation;
  Shape picture;  // channels ignored
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failure would show the struct as raw bytes.
void PrintTo(const GeometryCase& c, std::ostream* out) { *out << c.name; }

// Builds the layer with random weights. Weights and then biases are drawn from one generator, so
// the seed fixes both, and changing the order of the draws changes the values.
KernelGeometry geometry_of(const GeometryCase& c, unsigned seed) {
  KernelGeometry g;
  g.input_channels = c.inputs;
  g.output_channels = c.outputs;
  g.kernel_height = g.kernel_width = c.kernel;
  g.stride_y = g.stride_x = c.stride;
  g.pad_top = g.pad_left = g.pad_bottom = g.pad_right = c.pad;
  g.dilation_y = g.dilation_x = c.dilation;
  g.activation = c.activation;
  g.activation_slope = 0.2f;
  std::mt19937 random(seed);
  // Uniform values within plus or minus s have variance s * s / 3, so this gives each weight
  // variance 1 / n for the n products in a sum. Outputs then stay near the size of the inputs
  // whatever the geometry. For 7 inputs and a 3x3 kernel n is 63 and s is about 0.22.
  const float spread = std::sqrt(3.0f / static_cast<float>(c.inputs * c.kernel * c.kernel));
  std::uniform_real_distribution<float> value(-spread, spread);
  // The cast comes first so that the whole product is worked out in size_t. The first RIFE case
  // needs 32 * 7 * 3 * 3 = 2016 weights.
  g.weights.resize(static_cast<size_t>(c.outputs) * c.inputs * c.kernel * c.kernel);
  for (float& w : g.weights) w = value(random);
  g.bias.resize(static_cast<size_t>(c.outputs));
  for (float& b : g.bias) b = value(random);
  return g;
}

// Values rounded to bfloat16, as the bf16 path sees them.
std::vector<float> rounded(std::vector<float> values) {
  // Going to bfloat16 and back leaves a float that bfloat16 holds exactly, so the f32 reference
  // loops can work on it.
  for (float& v : values) v = bfloat16_to_float(float_to_bfloat16(v));
  return values;
}

// Root mean square, summed in double so that long vectors lose little. The vector must not be
// empty, since that would divide zero by zero.
double rms(const std::vector<float>& values) {
  double sum = 0;
  for (float v : values) sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(values.size()));
}

class Convolutions : public ::testing::TestWithParam<GeometryCase> {};

// Runs each geometry through a kernel built for the element type, then through the plain loops on
// the values that kernel really saw, so bf16 can be held to the same bound as fp32.
TEST_P(Convolutions, MatchThePlainLoopsInFp32AndBf16) {
  const GeometryCase& c = GetParam();
  const KernelGeometry g = geometry_of(c, 21);
  const Planes input = random_planes({c.inputs, c.picture.height, c.picture.width}, 22);
  dnnl::engine engine(dnnl::engine::kind::cpu, 0);
  dnnl::stream stream(engine);
  BufferPool pool;
  for (ElementType type : {ElementType::f32, ElementType::bf16}) {
    if (type == ElementType::bf16 && !bf16_convolution_available()) continue;
    // The empty tail means no residual and no further ReLU, which is why the run below gets a null
    // residual.
    ConvolutionKernel kernel(g, c.transposed, type, {}, engine);
    const Blob source = to_blob(input, pool, Layout::channels_last, type);
    // The destination is f32 in both rounds, and its shape must be known before the run. An 11 by
    // 17 picture with kernel 3, stride 2 and pad 1 gives 6 by 9.
    Blob destination = make_channels_last(pool, convolved_shape(g, input.shape, c.transposed), ElementType::f32);
    kernel.run(stream, source, nullptr, destination);
    // The bf16 path computes exactly with rounded inputs and weights, and sums in f32.
    KernelGeometry seen = g;
    Planes seen_input = input;
    if (type == ElementType::bf16) {
      // The bias is left as it is: rounding it too would make the reference differ from what the
      // kernel adds.
      seen.weights = rounded(g.weights);
      seen_input.values = rounded(input.values);
    }
    const Planes expected = c.transposed ? testing::reference_deconvolution(seen, seen_input)
                                         : testing::reference_convolution(seen, seen_input);
    const Planes result = from_blob(destination);
    // Stops here on a wrong shape, since comparing value by value means something only when both
    // have the same one.
    ASSERT_EQ(result.shape, expected.shape);
    // The bound grows with the size of the outputs, and the 1 keeps it from vanishing when they
    // are small: at an rms of 1 it is 4e-5. A failure also names the implementation oneDNN chose.
    EXPECT_LE(testing::largest_difference(result, expected), 2e-5 * (1 + rms(expected.values)))
        << (type == ElementType::f32 ? "fp32" : "bf16") << " with "
        << kernel.implementation(input.shape, ElementType::f32, ElementType::f32);
  }
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Geometries, Convolutions,
    ::testing::Values(
        GeometryCase{"rife_first_stride_2", false, 7, 32, 3, 2, 1, 1, Activation::leaky_relu, {0, 24, 32}},
        GeometryCase{"rife_residual_3x3", false, 32, 32, 3, 1, 1, 1, Activation::none, {0, 9, 13}},
        GeometryCase{"odd_size_stride_2", false, 12, 16, 3, 2, 1, 1, Activation::relu, {0, 11, 17}},
        GeometryCase{"no_padding_5x5", false, 4, 8, 5, 1, 0, 1, Activation::none, {0, 12, 10}},
        GeometryCase{"dilated", false, 8, 8, 3, 1, 2, 2, Activation::none, {0, 10, 10}},
        GeometryCase{"one_by_one", false, 16, 5, 1, 1, 0, 1, Activation::leaky_relu, {0, 6, 7}},
        GeometryCase{"rife_deconvolution", true, 32, 24, 4, 2, 1, 1, Activation::none, {0, 6, 8}},
        GeometryCase{"deconvolution_odd_sizes", true, 12, 8, 3, 2, 0, 1, Activation::relu, {0, 5, 7}},
        GeometryCase{"deconvolution_stride_1", true, 8, 8, 3, 1, 1, 1, Activation::none, {0, 9, 6}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// Deconvolutions whose output is stride times their input, run as one convolution over phases and
// interleaved, against the plain scatter; others are left to the deconvolution.
struct PhaseCase {
  const char* name;
  int kernel, stride, pad_begin, pad_end;
  // Whether a rewrite is expected. The output is (input - 1) * stride + kernel - pads, which
  // equals stride * input just when kernel - pads = stride: 4 - 2 = 2 fits at stride 2, while 3 -
  // 2 = 1 does not.
  bool rewritten;
};

void PrintTo(const PhaseCase& c, std::ostream* out) { *out << c.name; }

class DeconvolutionPhases : public ::testing::TestWithParam<PhaseCase> {};

// Turns the deconvolution into a convolution, runs that at the input's own height and width,
// spreads its channels over the larger picture and compares with the plain scatter.
TEST_P(DeconvolutionPhases, GiveTheDeconvolutionsResult) {
  const PhaseCase& c = GetParam();
  // The pad is 0 here because a GeometryCase has one pad for all sides, while these cases may pad
  // the two ends differently. The real pads are set below.
  GeometryCase geometry{"", true, 6, 5, c.kernel, c.stride, 0, 1, Activation::leaky_relu, {0, 7, 9}};
  DeconvolutionLayer deconvolution{geometry_of(geometry, 51)};
  deconvolution.pad_top = deconvolution.pad_left = c.pad_begin;
  deconvolution.pad_bottom = deconvolution.pad_right = c.pad_end;
  const auto phases = phase_convolution(deconvolution);
  ASSERT_EQ(phases.has_value(), c.rewritten);
  // Ends the test for the case that is meant to be refused. The check above has already failed if
  // the refusal was not expected.
  if (!phases) return;
  const Planes input = random_planes({6, 7, 9}, 52);
  dnnl::engine engine(dnnl::engine::kind::cpu, 0);
  dnnl::stream stream(engine);
  BufferPool pool;
  ConvolutionKernel kernel(*phases, false, ElementType::f32, {}, engine);
  const Blob source = to_blob(input, pool, Layout::channels_last);
  // Still 7 by 9, with the enlargement held in the channels. At stride 2 the result needs 5 * 14 *
  // 18 = 1260 values, or 20 for each of the 63 positions.
  Blob interleaved = make_channels_last(pool, {phases->output_channels, 7, 9}, ElementType::f32);
  kernel.run(stream, source, nullptr, interleaved);
  const Planes expected = testing::reference_deconvolution(deconvolution, input);
  ASSERT_EQ(expected.shape, (Shape{5, 7 * c.stride, 9 * c.stride}));
  Blob result = make_channels_last(pool, expected.shape, ElementType::f32);
  // The leaky ReLU acts on each value by itself, so applying it before the values are moved to
  // their places gives the same result as applying it after.
  interleave_phases(interleaved, c.stride, c.stride, result);
  EXPECT_LE(testing::largest_difference(from_blob(result), expected), 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Geometries, DeconvolutionPhases,
                         ::testing::Values(PhaseCase{"rife_4x4_stride_2", 4, 2, 1, 1, true},
                                           PhaseCase{"2x2_stride_2", 2, 2, 0, 0, true},
                                           PhaseCase{"3x3_stride_2_padded_after", 3, 2, 0, 1, true},
                                           PhaseCase{"3x3_stride_2_padded_before", 3, 2, 1, 0, true},
                                           PhaseCase{"5x5_stride_3", 5, 3, 1, 1, true},
                                           PhaseCase{"3x3_stride_1", 3, 1, 1, 1, true},
                                           PhaseCase{"3x3_stride_2_not_twice", 3, 2, 1, 1, false}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// Fixes the order of the fused tail. With a convolution result of 1 and a residual of -2 the sum
// is -1 and the output -0.2; a ReLU before the sum would leave -1.
TEST(ConvolutionTail, AddsTheResidualThenAppliesTheLeakyRelu) {
  // Equal channel counts, stride 1 and pad 1 with a 3x3 kernel keep the shape at 24 by 10 by 14,
  // as the sum needs a residual of the output's shape.
  const GeometryCase c{"", false, 24, 24, 3, 1, 1, 1, Activation::none, {0, 10, 14}};
  const KernelGeometry g = geometry_of(c, 31);
  const Planes input = random_planes({24, 10, 14}, 32), residual = random_planes({24, 10, 14}, 33, -2.0f, 2.0f);
  dnnl::engine engine(dnnl::engine::kind::cpu, 0);
  dnnl::stream stream(engine);
  BufferPool pool;
  ConvolutionKernel kernel(g, false, ElementType::f32, FusedTail{true, 0.2f}, engine);
  const Blob source = to_blob(input, pool, Layout::channels_last);
  const Blob added = to_blob(residual, pool, Layout::channels_last);
  Blob destination = make_channels_last(pool, input.shape, ElementType::f32);
  kernel.run(stream, source, &added, destination);
  const Planes sum =
      testing::reference_binary({BinaryOperation::add, false, 0}, testing::reference_convolution(g, input), &residual);
  EXPECT_LE(testing::largest_difference(from_blob(destination), testing::reference_relu(0.2f, sum)), 1e-4f);
}

// The opposite order to the test above, with the ReLU belonging to the geometry. A convolution
// result of -1 becomes -0.2, and a residual of 0.5 makes it 0.3; activating after the sum would
// give -0.1.
TEST(ConvolutionTail, TheConvolutionsOwnActivationComesBeforeTheSum) {
  const GeometryCase c{"", false, 8, 8, 3, 1, 1, 1, Activation::leaky_relu, {0, 6, 6}};
  const KernelGeometry g = geometry_of(c, 41);
  const Planes input = random_planes({8, 6, 6}, 42), residual = random_planes({8, 6, 6}, 43, -2.0f, 2.0f);
  dnnl::engine engine(dnnl::engine::kind::cpu, 0);
  dnnl::stream stream(engine);
  BufferPool pool;
  // No slope in the tail, so negative sums must come out unchanged.
  ConvolutionKernel kernel(g, false, ElementType::f32, FusedTail{true, std::nullopt}, engine);
  const Blob source = to_blob(input, pool, Layout::channels_last);
  const Blob added = to_blob(residual, pool, Layout::channels_last);
  Blob destination = make_channels_last(pool, input.shape, ElementType::f32);
  kernel.run(stream, source, &added, destination);
  // The reference convolution applies the geometry's activation itself, so adding the residual to
  // its result gives the order wanted.
  const Planes expected =
      testing::reference_binary({BinaryOperation::add, false, 0}, testing::reference_convolution(g, input), &residual);
  EXPECT_LE(testing::largest_difference(from_blob(destination), expected), 1e-4f);
}

}  // namespace
}  // namespace kestrova::interpolator
