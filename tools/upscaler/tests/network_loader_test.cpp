/*
 * Checks that a param text and its weight bytes become a connected network, and that unusable ones
 * are refused with a message naming the cause. Small networks are written as text and passed with
 * their weights through build, which works in memory; the shipped models go through load_network
 * from disk instead. The last test covers how a model name and scale turn into file paths. Error
 * texts are compared, so rewording a loader message breaks these tests.
 */
#include "model/network_loader.h"

#include <gtest/gtest.h>

#include "model/model_files.h"
#include "random_model.h"
#include "test_paths.h"

namespace kestrova::upscaler {
namespace {

using testing::random_weight_file;

// Parse errors come back with their text unchanged, so callers see both stages through one result.
// The weights are taken by value because the reader consumes them; a caller passing a named vector
// keeps its own and can alter it for another call.
Result<Network> build(const std::string& text, std::vector<std::uint8_t> weights) {
  auto params = parse_param_text(text);
  if (!params) return make_error(params.error());
  return build_network(params.value(), WeightReader(std::move(weights)));
}

// Two branches that end in the same shape: 12 channels shuffled by 2 give 12 / (2 * 2) = 3
// channels at twice the sides, like the picture enlarged by 2. Blobs d and e stay unread here;
// tests append the layer that joins them.
const char* kTinyNetwork =
    "7767517\n"
    "5 6\n"
    "Input        in     0 1 data\n"
    "Split        split  1 2 data a b\n"
    "Convolution  conv   1 1 a c 0=12 1=3 4=1 5=1 6=324\n"
    "PixelShuffle ps     1 1 c d 0=2\n"
    "Interp       up     1 1 b e 0=1 1=2.0 2=2.0\n";

TEST(NetworkLoader, ConnectsBlobsAndFindsInputAndOutput) {
  // The header counts layers and blobs, so the extra layer and its output blob turn 5 6 into 6 7.
  const std::string text = std::string(kTinyNetwork).replace(std::string(kTinyNetwork).find("5 6"), 3, "6 7") +
                           "BinaryOp     add    2 1 d e output\n";
  auto network = build(text, random_weight_file(text, 1));
  ASSERT_TRUE(network) << network.error();
  EXPECT_EQ(network.value().scale, 2);
  EXPECT_EQ(network.value().blob_names[network.value().input_blob], "data");
  EXPECT_EQ(network.value().blob_names[network.value().output_blob], "output");
  // Layers keep the order of the text, so index 2 is the convolution. The text does not state its
  // input channels; they follow from the weight count: 324 / (12 * 3 * 3) = 3.
  const auto& conv = std::get<ConvolutionLayer>(network.value().layers[2].parameters);
  EXPECT_EQ(conv.input_channels, 3);
  EXPECT_EQ(conv.output_channels, 12);
  EXPECT_EQ(conv.bias.size(), 12u);
}

TEST(NetworkLoader, RejectsWhatItCannotRunRight) {
  const std::string head = "7767517\n3 3\nInput in 0 1 data\n";
  // Each case adds two layers to the head, the last one producing the blob output. Weight counts
  // decide some cases: 432 / (3 * 3 * 3) asks for 16 input channels where the picture has 3, while
  // 81 fits, but leaves the picture at its own size.
  const struct {
    std::string layers;
    std::string error;
  } cases[] = {
      {"Deconvolution mystery 1 1 data x 0=3\nSplit s 1 1 x output\n",
       "unsupported layer type \"Deconvolution\" in layer \"mystery\""},
      {"Convolution c 1 1 data x 0=3 1=3 3=2 4=1 6=81\nSplit s 1 1 x output\n",
       "layer \"c\" (Convolution): only square odd kernels"},
      {"Convolution c 1 1 data x 0=3 1=3 4=1 6=81 9=5\nSplit s 1 1 x output\n",
       "layer \"c\" (Convolution): unsupported activation type 5"},
      {"Interp i 1 1 data x 0=2 1=2.0 2=2.0\nSplit s 1 1 x output\n",
       "layer \"i\" (Interp): unsupported resize type 2"},
      // A factor too large for a float (infinity) or for an int.
      {"Interp i 1 1 data x 0=1 1=2.0 2=4e80\nSplit s 1 1 x output\n", "layer \"i\" (Interp): invalid scale"},
      {"Interp i 1 1 data x 0=3 1=3e9 2=3e9\nSplit s 1 1 x output\n", "layer \"i\" (Interp): invalid scale"},
      {"PixelShuffle p 1 1 data x 0=65536\nSplit s 1 1 x output\n",
       "layer \"p\" (PixelShuffle): invalid upscale factor"},
      // Output channels times kernel area beyond an int.
      {"Convolution c 1 1 data x 0=65536 1=65537 4=32768 6=81\nSplit s 1 1 x output\n",
       "layer \"c\" (Convolution): inconsistent weight size"},
      {"Convolution c 1 1 nowhere x 0=3 1=3 4=1 6=81\nSplit s 1 1 x output\n",
       "layer \"c\" reads blob \"nowhere\" before it is made"},
      {"Convolution c 1 1 data x 0=3 1=3 4=1 6=432\nSplit s 1 1 x output\n",
       "layer \"c\" (Convolution) expects 16 input channels, gets 3x64x64"},
      {"Convolution c 1 1 data x 0=3 1=3 4=1 6=81\nSplit s 1 1 x output\n",
       "the model does not turn an RGB picture into a larger RGB picture"},
  };
  for (const auto& c : cases) {
    const std::string text = head + c.layers;
    std::vector<std::uint8_t> weights;
    // The helper may throw on a text it cannot make weights for. The weights then stay empty, and
    // the case passes only if the loader names the expected fault rather than the lack of weights.
    try {
      weights = random_weight_file(text, 2);
    } catch (const std::exception&) {
    }
    auto network = build(text, weights);
    ASSERT_FALSE(network) << c.layers;
    EXPECT_NE(network.error().find(c.error), std::string::npos) << network.error();
  }
}

TEST(NetworkLoader, RefusesAModelThatEnlargesBeyondAnyPicture) {
  // Each layer's factor is allowed; together they would make sides no int can hold.
  std::string text = "7767517\n9 9\nInput in 0 1 b0\n";
  // The sides start at 64 and grow to 1024, 16384 and 262144; the fourth layer would make 4194304,
  // past the limit of 1048576, so i4 is the one named.
  for (int layer = 1; layer <= 8; ++layer) {
    text += "Interp i" + std::to_string(layer) + " 1 1 b" + std::to_string(layer - 1) + " b" + std::to_string(layer) +
            " 0=1 1=16.0 2=16.0\n";
  }
  auto network = build(text, {});
  ASSERT_FALSE(network);
  EXPECT_EQ(network.error(), "layer \"i4\" (Interp) enlarges 3x262144x262144 beyond 1048576 pixels a side");
}

TEST(NetworkLoader, WeightsMustMatchTheLayersExactly) {
  const std::string text = std::string(kTinyNetwork).replace(std::string(kTinyNetwork).find("5 6"), 3, "6 7") +
                           "BinaryOp     add    2 1 d e output\n";
  auto weights = random_weight_file(text, 3);
  auto extra = weights;
  extra.resize(extra.size() + 8);
  auto too_long = build(text, extra);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "the weight file has 8 bytes more than the param file describes");

  // The convolution is the only layer with weights and its bias comes last, so losing 4 bytes cuts
  // one float from the bias, not from the kernel.
  weights.resize(weights.size() - 4);
  auto too_short = build(text, weights);
  ASSERT_FALSE(too_short);
  EXPECT_EQ(too_short.error(), "the weight file ends inside the bias of layer \"conv\"");
}

TEST(NetworkLoader, LoadsTheShippedModels) {
  const struct {
    std::string name;
    int scale;
    size_t layers;
  } models[] = {
      {"realesr-general-x4v3", 4, 72},    {"realesr-animevideov3-x4", 4, 40},  {"realesr-animevideov3-x3", 3, 41},
      {"realesr-animevideov3-x2", 2, 41}, {"realesrgan-x4plus-anime", 4, 268},
  };
  for (const auto& model : models) {
    auto folder = testing::find_model_folder(model.name);
    if (!folder) {
      // scripts/setup-tools.sh always installs the animation models; the general model comes
      // from a --models folder or the shared folder beside the checkout.
      if (model.name != "realesr-general-x4v3")
        ADD_FAILURE() << "model files " << model.name << " not found: run scripts/setup-tools.sh";
      // Going on lets one run report every absent model.
      continue;
    }
    auto network = load_network(*folder / (model.name + ".param"), *folder / (model.name + ".bin"));
    ASSERT_TRUE(network) << network.error();
    EXPECT_EQ(network.value().scale, model.scale) << model.name;
    EXPECT_EQ(network.value().layers.size(), model.layers) << model.name;
  }
}

TEST(ModelFiles, AnimationVideoModelsCarryTheScale) {
  const struct {
    std::string name;
    int scale;
    std::string file;
  } cases[] = {
      {"realesr-animevideov3", 4, "realesr-animevideov3-x4"},
      {"realesr-animevideov3", 2, "realesr-animevideov3-x2"},
      {"realesr-general-x4v3", 4, "realesr-general-x4v3"},
      {"realesrgan-x4plus", 4, "realesrgan-x4plus"},
  };
  for (const auto& c : cases) {
    const ModelFiles files = locate_model("/m", c.name, c.scale);
    EXPECT_EQ(files.name, c.file);
    EXPECT_EQ(files.param, "/m/" + c.file + ".param");
    EXPECT_EQ(files.bin, "/m/" + c.file + ".bin");
  }
  // The message names the param file, with the system's reason after it.
  auto missing = check_model_files(locate_model("/nonexistent", "realesrgan-x4plus", 4));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "model \"realesrgan-x4plus\" not found: /nonexistent/realesrgan-x4plus.param: No such file or directory");
}

}  // namespace
}  // namespace kestrova::upscaler
