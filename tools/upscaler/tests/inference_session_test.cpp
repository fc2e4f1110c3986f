// Whole networks through the session (plan, buffer reuse, in-place layers, bf16 storage, tiles)
// against a straightforward evaluation built from the reference convolution.
#include "float/inference_session.h"

#include <gtest/gtest.h>

#include <cmath>

#include "float/reference_convolution.h"
#include "float/tensor_ops.h"
#include "random_model.h"
#include "runner/image_upscaler.h"

namespace kestrova::upscaler {
namespace {

using testing::random_network;
using testing::random_tensor;

// Like SRVGGNetCompact: a convolution body with PReLU, a pixel shuffle, plus the upsampled input.
const char* kCompactNetwork =
    "7767517\n"
    "10 11\n"
    "Input        in     0 1 data\n"
    "Split        split  1 2 data d0 d1\n"
    "Convolution  c0     1 1 d1 x0 0=16 1=3 4=1 5=1 6=432\n"
    "PReLU        p0     1 1 x0 x1 0=16\n"
    "Convolution  c1     1 1 x1 x2 0=16 1=3 4=1 5=1 6=2304\n"
    "PReLU        p1     1 1 x2 x3 0=1\n"
    "Convolution  c2     1 1 x3 x4 0=48 1=3 4=1 5=1 6=6912\n"
    "PixelShuffle ps     1 1 x4 x5 0=4\n"
    "Interp       up     1 1 d0 x6 0=1 1=4.0 2=4.0\n"
    "BinaryOp     add    2 1 x5 x6 output 0=0\n";

// Runs each layer with the plainest code: the reference convolution, PReLU by its definition, the
// other layers through tensor_ops (tested on their own).
Tensor evaluate_plainly(const Network& network, const Tensor& input) {
  std::vector<Tensor> blobs(network.blob_names.size());
  auto copy_of = [](const Tensor& t) {
    Tensor copy(t.shape(), ElementType::f32);
    std::copy(t.f32(), t.f32() + t.element_count(), copy.f32());
    return copy;
  };
  blobs[network.input_blob] = copy_of(input);
  auto shapes = infer_shapes(network, input.shape());
  for (const Layer& layer : network.layers) {
    std::vector<const Tensor*> in;
    for (int blob : layer.inputs) in.push_back(&blobs[blob]);
    if (std::holds_alternative<InputLayer>(layer.parameters)) continue;
    if (std::holds_alternative<SplitLayer>(layer.parameters)) {
      for (int blob : layer.outputs) blobs[blob] = copy_of(*in[0]);
      continue;
    }
    Tensor out(shapes.value()[layer.outputs.front()], ElementType::f32);
    std::visit(
        [&](const auto& p) {
          using T = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<T, ConvolutionLayer>) out = reference_convolution(*in[0], p);
          if constexpr (std::is_same_v<T, PReLULayer>) {
            const int channels = in[0]->shape().channels;
            for (size_t i = 0; i < out.element_count(); ++i) {
              const float x = in[0]->f32()[i];
              out.f32()[i] = x >= 0 ? x : x * p.slopes[p.slopes.size() == 1 ? 0 : i % channels];
            }
          }
          if constexpr (std::is_same_v<T, PixelShuffleLayer>) pixel_shuffle(*in[0], out, p);
          if constexpr (std::is_same_v<T, InterpLayer>) {
            if (p.mode == ResizeMode::nearest)
              resize_nearest(*in[0], out);
            else
              resize_bicubic(*in[0], out);
          }
          if constexpr (std::is_same_v<T, BinaryOpLayer>) combine_binary(*in[0], *in[1], out, p.operation);
          if constexpr (std::is_same_v<T, EltwiseLayer>) combine_eltwise(in, out, p);
          if constexpr (std::is_same_v<T, ConcatLayer>) concat_channels(in, out);
        },
        layer.parameters);
    blobs[layer.outputs.front()] = std::move(out);
  }
  return std::move(blobs[network.output_blob]);
}

double largest_difference(const Tensor& a, const Tensor& b) {
  double worst = 0;
  for (size_t i = 0; i < a.element_count(); ++i)
    worst = std::max(worst, std::fabs(static_cast<double>(a.f32()[i]) - b.f32()[i]));
  return worst;
}

double largest_magnitude(const Tensor& a) {
  double largest = 0;
  for (size_t i = 0; i < a.element_count(); ++i)
    largest = std::max(largest, std::fabs(static_cast<double>(a.f32()[i])));
  return largest;
}

struct NetworkCase {
  const char* what;
  std::string text;
  int scale;
};

std::vector<NetworkCase> network_cases() {
  return {{"compact", kCompactNetwork, 4}, {"dense", testing::dense_network_text(), 2}};
}

TEST(InferenceSession, WholeNetworksMatchAPlainEvaluation) {
  for (const auto& c : network_cases()) {
    const Network network = random_network(c.text, 7);
    ASSERT_EQ(network.scale, c.scale) << c.what;
    const Tensor input = random_tensor({3, 13, 19}, 8);
    const Tensor expected = evaluate_plainly(network, input);
    const double size = largest_magnitude(expected);

    for (Precision precision : {Precision::fp32, Precision::bf16}) {
      if (precision == Precision::bf16 && !bf16_convolution_available()) continue;
      InferenceSession session(network, precision);
      // Twice, so that the second run reuses the first run's recycled buffers.
      for (int run = 0; run < 2; ++run) {
        Tensor copy = random_tensor({3, 13, 19}, 8);
        const Tensor output = session.run(std::move(copy));
        ASSERT_EQ(output.shape(), expected.shape()) << c.what;
        const double allowed = (precision == Precision::fp32 ? 1e-5 : 2e-2) * size;
        EXPECT_LE(largest_difference(output, expected), allowed)
            << c.what << " " << precision_name(precision) << " run " << run;
      }
    }
  }
}

TEST(InferenceSession, Bf16KeepsResidualSumsAndThePictureInFloat32) {
  const Network network = random_network(testing::dense_network_text(), 1);
  const ExecutionPlan plan = make_execution_plan(network, Precision::bf16);
  auto type_of = [&](const std::string& blob) {
    const auto found = std::find(network.blob_names.begin(), network.blob_names.end(), blob);
    return plan.type_of[plan.storage_of[found - network.blob_names.begin()]];
  };
  EXPECT_EQ(type_of("a"), ElementType::bf16);  // read only by concats that feed convolutions
  EXPECT_EQ(type_of("b"), ElementType::bf16);  // a concat read by a convolution
  EXPECT_EQ(type_of("f"), ElementType::f32);   // also read by the residual sum
  EXPECT_EQ(type_of("h"), ElementType::f32);   // read by Eltwise and BinaryOp
  EXPECT_EQ(type_of("output"), ElementType::f32);
  const ExecutionPlan fp32 = make_execution_plan(network, Precision::fp32);
  for (ElementType type : fp32.type_of) EXPECT_EQ(type, ElementType::f32);
}

Image random_image(int width, int height, unsigned seed) {
  const Tensor values = random_tensor({3, height, width}, seed, 0, 255);
  Image image{width, height, std::vector<std::uint8_t>(values.element_count())};
  for (size_t i = 0; i < values.element_count(); ++i) image.rgb[i] = static_cast<std::uint8_t>(values.f32()[i]);
  return image;
}

// With a margin at least as wide as the network sees, cutting the picture into tiles must not
// change it (up to one step of rounding where float sums differ in their last bit).
TEST(ImageUpscaler, TilesWithAWideEnoughMarginGiveTheWholePictureResult) {
  for (const auto& c : network_cases()) {
    const Network network = random_network(c.text, 11);
    InferenceSession session(network, Precision::fp32);
    const Image input = random_image(37, 29, 12);
    const Image whole = upscale_image(session, network.scale, input, TileSettings{1000, 0});
    const Image tiled = upscale_image(session, network.scale, input, TileSettings{8, 6});
    ASSERT_EQ(whole.rgb.size(), tiled.rgb.size());
    int worst = 0;
    for (size_t i = 0; i < whole.rgb.size(); ++i) worst = std::max(worst, std::abs(whole.rgb[i] - tiled.rgb[i]));
    EXPECT_LE(worst, 1) << c.what;

    // Without a margin the seams show: the comparison above can fail.
    const Image seamed = upscale_image(session, network.scale, input, TileSettings{8, 0});
    int seam = 0;
    for (size_t i = 0; i < whole.rgb.size(); ++i) seam = std::max(seam, std::abs(whole.rgb[i] - seamed.rgb[i]));
    EXPECT_GT(seam, 1) << c.what;
  }
}

TEST(ImageUpscaler, ReportsRisingPercentagesBelowOneHundred) {
  const Network network = random_network(kCompactNetwork, 3);
  InferenceSession session(network, Precision::fp32);
  std::vector<double> reported;
  upscale_image(session, 4, random_image(40, 20, 1), TileSettings{16, 4}, [&](double p) { reported.push_back(p); });
  ASSERT_GE(reported.size(), 6u);  // 3 x 2 tiles, each announced at its start
  EXPECT_EQ(reported.front(), 0.0);
  for (size_t i = 1; i < reported.size(); ++i) EXPECT_GT(reported[i], reported[i - 1]);
  EXPECT_LT(reported.back(), 100.0);
}

}  // namespace
}  // namespace kestrova::upscaler
