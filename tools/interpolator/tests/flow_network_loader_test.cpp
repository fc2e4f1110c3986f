// Reading models: the real RIFE model's layers, and clear errors naming the layer for what the
// runner cannot execute or for weight files that do not fit.

#include <gtest/gtest.h>

#include "flow_network_loader.h"
#include "interpolator_paths.h"
#include "random_network.h"
#include "shape_inference.h"
#include "small_networks.h"

namespace kestrova::interpolator {
namespace {

// Joins the two stages of reading a model, without files. An error in the text is passed on as a
// failed network, so callers check a single result for both stages. The weight bytes are moved
// into the reader, which hands them out as the layers are built.
Result<Network> build(const std::string& text, std::vector<std::uint8_t> weights) {
  auto params = upscaler::parse_param_text(text);
  if (!params) return make_error(params.error());
  WeightReader reader(std::move(weights));
  return build_network(params.value(), reader);
}

// The header promises two layers and two blobs: the input and the given line. The line should
// therefore describe one layer that makes one blob, and `in0` is the only blob it can read.
std::string one_layer(const std::string& line) { return "7767517\n2 2\nInput in0 0 1 in0\n" + line + "\n"; }

TEST(NetworkLoader, ReadsTheRifeModel) {
  const auto folder = testing::model_folder();
  if (!folder) GTEST_FAIL() << "model files rife-v4.6 not found: run scripts/setup-tools.sh";
  auto network = load_network(*folder / "flownet.param", *folder / "flownet.bin");
  ASSERT_TRUE(network.ok()) << network.error();
  std::map<size_t, int> kinds;
  // Counts layers by the index of the type held in the parameters variant. The expectations below
  // get the same index from a default-made layer, so reordering the variant's types does not break
  // them.
  for (const Layer& layer : network.value().layers) ++kinds[layer.parameters.index()];
  EXPECT_EQ(network.value().layers.size(), 215u);
  EXPECT_EQ(kinds[LayerParameters(ConvolutionLayer{}).index()], 40);
  EXPECT_EQ(kinds[LayerParameters(DeconvolutionLayer{}).index()], 4);
  EXPECT_EQ(kinds[LayerParameters(WarpLayer{}).index()], 8);
  EXPECT_EQ(kinds[LayerParameters(InterpLayer{}).index()], 8);
  // std::get throws if the ninth layer is not a convolution, so a shift in the layer order fails
  // the test here instead of comparing the wrong fields.
  const auto& first = std::get<ConvolutionLayer>(network.value().layers[8].parameters);
  EXPECT_EQ(first.input_channels, 7);
  EXPECT_EQ(first.output_channels, 96);
  EXPECT_EQ(first.stride_x, 2);
  EXPECT_EQ(first.activation, Activation::leaky_relu);
  EXPECT_FLOAT_EQ(first.activation_slope, 0.2f);
}

// Bytes left over in the weight file are an error, as the "weights_left_over" case shows. A
// successful build thus also means that the layers together took exactly what the generated file
// holds.
TEST(NetworkLoader, ReadsTheMiniatureNetworksWeightsInLayerOrder) {
  const std::string text = testing::miniature_flow_network();
  auto network = build(text, testing::random_weight_file(text, 3));
  ASSERT_TRUE(network.ok()) << network.error();
  const auto& deconvolution = std::get<DeconvolutionLayer>(network.value().layers[12].parameters);
  EXPECT_EQ(deconvolution.input_channels, 16);
  EXPECT_EQ(deconvolution.output_channels, 24);
  // 16 inputs times 24 outputs makes 384 channel pairs, and 6144 / 384 leaves 16 weights for each
  // pair. The bias has one value per output channel.
  EXPECT_EQ(deconvolution.weights.size(), 6144u);
  EXPECT_EQ(deconvolution.bias.size(), 24u);
}

struct BadModel {
  const char* name;
  std::string text;
  std::vector<std::uint8_t> weights;
  const char* expected;  // part of the error
};

void PrintTo(const BadModel& c, std::ostream* out) { *out << c.name; }

// Each case goes through `build`, so the error may come from the parameter text, from a layer's
// parameters or from the weights.
class BadModels : public ::testing::TestWithParam<BadModel> {};

TEST_P(BadModels, AreRefusedWithAClearMessage) {
  auto network = build(GetParam().text, GetParam().weights);
  // Stops here if the model was accepted, since there would then be no error text to search.
  ASSERT_FALSE(network.ok());
  EXPECT_NE(network.error().find(GetParam().expected), std::string::npos) << network.error();
}

// The count is in bytes, not in weights.
std::vector<std::uint8_t> zeros(size_t count) { return std::vector<std::uint8_t>(count, 0); }

// The convolutions declare 72 weights (6=72), which take 288 bytes after a 4-byte tag: hence 4 +
// 288. Where that size is given, the weights fit and the named parameter is the only thing left to
// refuse. With 4 + 100 the file ends too early, and with 8 bytes more it is too long.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadModels,
    ::testing::Values(
        BadModel{"unknown_layer", one_layer("Softmax soft 1 1 in0 out"), {}, "unsupported layer type \"Softmax\""},
        BadModel{"grouped_convolution", one_layer("Convolution conv 1 1 in0 out 0=4 1=3 6=72 7=2"), zeros(4 + 288),
                 "grouped convolution in layer \"conv\""},
        BadModel{"int8_weights", one_layer("Convolution conv 1 1 in0 out 0=4 1=3 6=72 8=1"), zeros(4 + 288),
                 "int8 weights in layer \"conv\""},
        BadModel{"automatic_padding", one_layer("Convolution conv 1 1 in0 out 0=4 1=3 4=-233 6=72"), zeros(4 + 288),
                 "automatic padding in layer \"conv\""},
        BadModel{"bicubic_resize",
                 one_layer("Interp resize 1 1 in0 out 0=3 1=2.0 2=2.0"),
                 {},
                 "resize type 3 in layer \"resize\""},
        BadModel{"crop_by_offsets",
                 one_layer("Crop crop 1 1 in0 out 0=1 1=1 3=4 4=4"),
                 {},
                 "crop parameter 0 in layer \"crop\""},
        BadModel{"short_weights", one_layer("Convolution conv 1 1 in0 out 0=4 1=3 6=72"), zeros(4 + 100),
                 "the weight file ends inside the weights of layer \"conv\""},
        BadModel{"weights_left_over", one_layer("Convolution conv 1 1 in0 out 0=4 1=3 6=72"), zeros(4 + 288 + 8),
                 "8 bytes beyond"},
        BadModel{"blob_before_made", one_layer("ReLU relu 1 1 missing out"), {}, "reads blob \"missing\""},
        BadModel{"binary_without_second_input",
                 one_layer("BinaryOp add 1 1 in0 out 0=0"),
                 {},
                 "unexpected number of inputs"},
        BadModel{"huge_resize",
                 one_layer("Interp resize 1 1 in0 out 0=2 1=1e9 2=1e9"),
                 {},
                 "output size in layer \"resize\""},
        BadModel{"huge_padding", one_layer("Convolution conv 1 1 in0 out 0=4 1=3 4=100000 6=72"), zeros(4 + 288),
                 "padding in layer \"conv\""},
        BadModel{
            "huge_shuffle", one_layer("PixelShuffle shuffle 1 1 in0 out 0=1000"), {}, "factor in layer \"shuffle\""}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// Sizes a picture could never need are refused by name instead of overflowing.
TEST(ShapeInference, RefusesResultsBeyondWhatABlobCanHold) {
  // Two resizes of 64 times each, so that the sizes grow in steps and the first one still fits
  // while the second does not.
  auto network = build(
      "7767517\n3 3\nInput in0 0 1 in0\nInterp up 1 1 in0 a 0=1 1=64.0 2=64.0\n"
      "Interp again 1 1 a b 0=1 1=64.0 2=64.0\n",
      {});
  ASSERT_TRUE(network.ok()) << network.error();
  // From 64 x 64 the first resize gives 4096 x 4096, about 50 million values in three channels.
  // The second would give 262144 x 262144, about 2 * 10^11 values, so the error has to name the
  // layer "again".
  auto shapes = infer_shapes(network.value(), {{0, Shape{3, 64, 64}}});
  ASSERT_FALSE(shapes.ok());
  EXPECT_NE(shapes.error().find("\"again\""), std::string::npos) << shapes.error();
  // The same network is fine for a 4 x 4 picture: 256 x 256, then 16384 x 16384, about 805 million
  // values. The refusal depends on the resulting size and not on the resize factors alone.
  EXPECT_TRUE(infer_shapes(network.value(), {{0, Shape{3, 4, 4}}}).ok());
}

}  // namespace
}  // namespace kestrova::interpolator
