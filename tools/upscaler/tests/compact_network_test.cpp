// Recognising the compact networks, the only ones the int8 path runs.
#include "model/compact_network.h"

#include <gtest/gtest.h>

#include "model/network_loader.h"
#include "random_model.h"
#include "test_paths.h"

namespace kestrova::upscaler {
namespace {

TEST(CompactNetwork, FindsTheChainOfTheSmallCompactNetwork) {
  const Network network = testing::random_network(testing::compact_network_text(), 3);
  auto compact = find_compact_structure(network);
  ASSERT_TRUE(compact) << compact.error();
  // The activations sit between the convolutions, so 4 convolutions go with 3 activations. Both
  // sizes are asserted, not just expected, because the lines below index into the lists.
  ASSERT_EQ(compact.value().convolutions.size(), 4u);
  ASSERT_EQ(compact.value().activations.size(), 3u);
  EXPECT_EQ(compact.value().convolutions[1]->name, "c1");
  EXPECT_EQ(compact.value().activations[2]->name, "p2");
  EXPECT_EQ(compact.value().shuffle.factor, 4);
  EXPECT_FALSE(compact.value().final_resize);
}

TEST(CompactNetwork, RealModelsIncludingTheResizedOnes) {
  const struct {
    std::string model;
    size_t convolutions;
    bool resized;
  } cases[] = {{"realesr-general-x4v3", 34, false},
               {"realesr-animevideov3-x4", 18, false},
               {"realesr-animevideov3-x2", 18, true}};
  for (const auto& c : cases) {
    auto folder = testing::find_model_folder(c.model);
    // Model files are optional in this test: a model whose folder is not found is passed over
    // instead of failing it.
    if (!folder) continue;
    auto network = load_network(*folder / (c.model + ".param"), *folder / (c.model + ".bin"));
    ASSERT_TRUE(network) << network.error();
    auto compact = find_compact_structure(network.value());
    ASSERT_TRUE(compact) << c.model << ": " << compact.error();
    EXPECT_EQ(compact.value().convolutions.size(), c.convolutions) << c.model;
    // The x2 and x4 animation models have the same 18 convolutions, so the closing resize is what
    // tells them apart here.
    EXPECT_EQ(compact.value().final_resize.has_value(), c.resized) << c.model;
  }
}

TEST(CompactNetwork, RejectsOtherShapesSayingWhere) {
  // The numbers in these network texts depend on each other. Key 6 of a convolution is its weight
  // count: 3 inputs x 48 outputs x 3 x 3 = 1296, and 48 outputs are 3 colours x 4 x 4 for a
  // shuffle by 4. The last case shuffles by 2, hence 3 x 2 x 2 = 12 outputs and 3 x 12 x 9 = 324
  // weights.
  const struct {
    std::string what;
    std::string text;
    std::string error;
  } cases[] = {
      {"dense network (fused activations)",
       "7767517\n6 7\nInput in 0 1 data\nSplit s 1 2 data a b\n"
       "Convolution c 1 1 a x 0=48 1=3 4=1 5=1 6=1296 9=1\nPixelShuffle ps 1 1 x y 0=4\n"
       "Interp up 1 1 b z 0=1 1=4.0 2=4.0\nBinaryOp add 2 1 y z output 0=0\n",
       "one convolution and one nearest-neighbour enlargement"},
      {"no residual",
       "7767517\n3 3\nInput in 0 1 data\nConvolution c 1 1 data x 0=48 1=3 4=1 5=1 6=1296\n"
       "PixelShuffle ps 1 1 x output 0=4\n",
       "one convolution and one nearest-neighbour enlargement"},
      {"two activations in a row",
       "7767517\n8 9\nInput in 0 1 data\nSplit s 1 2 data a b\nConvolution c 1 1 a x 0=12 1=3 4=1 5=1 6=324\n"
       "PReLU p 1 1 x y 0=12\nPReLU q 1 1 y z 0=12\nPixelShuffle ps 1 1 z w 0=2\nInterp up 1 1 b v 0=1 1=2.0 2=2.0\n"
       "BinaryOp add 2 1 w v output 0=0\n",
       "layer \"p\" must feed one convolution"},
  };
  for (const auto& c : cases) {
    const Network network = testing::random_network(c.text, 1);
    // Each text builds into a network first, so the refusal comes from the structure check and not
    // from reading the text.
    auto compact = find_compact_structure(network);
    ASSERT_FALSE(compact) << c.what;
    EXPECT_NE(compact.error().find(c.error), std::string::npos) << c.what << ": " << compact.error();
  }
}

}  // namespace
}  // namespace kestrova::upscaler
